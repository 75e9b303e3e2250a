/*
 * Answers page requests from the embedded assets. A path must match an asset's exactly; its stream
 * is then decompressed in one call, typed by extension and, for HTML, given the security policy.
 * Failures become plain-text 404 or 500 responses.
 */
#include "app/page_assets.h"

#include <brotli/decode.h>

namespace qv {

namespace {

std::string_view content_type_of(std::string_view path) {
  struct Kind {
    std::string_view extension, type;
  };
  static constexpr Kind kKinds[] = {{".html", "text/html"},
                                    {".js", "text/javascript"},
                                    {".css", "text/css"},
                                    {".png", "image/png"},
                                    {".svg", "image/svg+xml"},
                                    {".woff2", "font/woff2"}};
  // The match is case-sensitive: "/a.js" is a script, while "/a.JS" gets the fallback type.
  for (const Kind& kind : kKinds) {
    if (path.ends_with(kind.extension)) return kind.type;
  }
  return "application/octet-stream";
}

AssetResponse plain(int status, std::string body) {
  return {status, "text/plain", std::move(body), {}};
}

}  // namespace

AssetResponse EmbeddedPage::answer(std::string_view path) const {
  const EmbeddedAsset* asset = nullptr;
  for (const EmbeddedAsset& candidate : assets_) {
    if (candidate.path == path) asset = &candidate;
  }
  if (asset == nullptr) return plain(404, "not found");

  // Kept compressed in memory; the page is loaded once per run.
  std::string body(asset->size, '\0');
  // Goes in as the buffer's capacity and comes back as the number of bytes written.
  std::size_t decoded = body.size();
  BrotliDecoderResult result = BrotliDecoderDecompress(
      asset->brotli.size(), asset->brotli.data(), &decoded, reinterpret_cast<std::uint8_t*>(body.data()));
  // A stream too long for the buffer fails to decode; one that ends short succeeds, so the size is
  // compared too.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset->size) {
    return plain(500, "the embedded asset is damaged");
  }
  AssetResponse response{200, std::string(content_type_of(path)), std::move(body), {}};
  if (path.ends_with(".html")) response.content_security_policy = security_policy_;
  return response;
}

}  // namespace qv
