// Content negotiation for a GET: whether the Accept field of a request
// prefers an HTML page to plain text.
//
// Each media range of the field ("type/subtype", "type/*" or "*/*", with an
// optional ";q=" weight from 0 to 1, 1 when absent) is read as HTTP/1.1 says:
// a media type takes the weight of the most specific range that matches it,
// and 0 when none does. Names and parameter names are compared without
// regard to case; parameters other than q are ignored. A range that cannot
// be read (no slash, a bad weight) is skipped.
//
// Thread safety: a pure function.
#pragma once

#include <string_view>

namespace quillfin::gateway {

// Whether text/html weighs more than text/plain in `accept`. An empty field
// (none sent) and "*/*" weigh them the same, so they prefer neither.
bool PrefersHTML(std::string_view accept);

}  // namespace quillfin::gateway
