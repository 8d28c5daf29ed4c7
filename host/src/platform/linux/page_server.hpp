// The page's own scheme in a WebKitGTK web context: zorv:// requests are answered from memory.
#pragma once

#include <webkit2/webkit2.h>

#include "platform/shell.hpp"

namespace zorv::platform::linux {

// Registers the scheme of `config::PAGE_ORIGIN` on `context`, answered through `resolver`
// (which must outlive the context). The scheme counts as secure, so the page is a secure
// context, and as CORS-enabled, so its module scripts load.
void serve_page(WebKitWebContext* context, const platform::PageResolver* resolver);

}  // namespace zorv::platform::linux
