// A program built without a web view carries no page: every path is unknown.
#include "app/page_assets.h"

namespace qv {

AssetResponse EmbeddedPage::answer(std::string_view /*path*/) const { return {404, "text/plain", "not found", {}}; }

}  // namespace qv
