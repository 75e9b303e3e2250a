// Serves the embedded page to the web view: looks the path up, decompresses
// the brotli stream and adds the security policy to HTML documents.
#pragma once

#include <span>
#include <string>

#include "app/embedded_files.h"
#include "shell/page_port.h"

namespace qv {

class EmbeddedPage final : public AssetSource {
 public:
  EmbeddedPage(std::span<const EmbeddedAsset> assets, std::string security_policy)
      : assets_(assets), security_policy_(std::move(security_policy)) {}

  // AssetSource overrides:
  AssetResponse answer(std::string_view path) const override;

 private:
  std::span<const EmbeddedAsset> assets_;
  std::string security_policy_;
};

}  // namespace qv
