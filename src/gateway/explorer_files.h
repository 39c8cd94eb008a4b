// The explorer's files: the page, its style sheet and its scripts, kept in
// src/gateway/explorer and compiled into the binary, so the page needs no
// files beside the server and fetches nothing from elsewhere.
//
// Thread safety: constant data.
#pragma once

#include <cstddef>
#include <string_view>

namespace quillfin::gateway {

struct EmbeddedFile {
  std::string_view name;  // as in the directory: "index.html", "app.js" ...
  std::string_view bytes;
};

// Every file, in name order (the generated table).
extern const EmbeddedFile kEmbeddedExplorerFiles[];
extern const std::size_t kEmbeddedExplorerFileCount;

// A file to answer: its bytes and its Content-Type.
struct ExplorerFile {
  std::string_view bytes;
  std::string_view content_type;
};

// The file called `name`, or nullptr when there is none; the page itself is
// "index.html". Only names with an extension the explorer serves (.html,
// .css, .js) are found.
const ExplorerFile* FindExplorerFile(std::string_view name);

}  // namespace quillfin::gateway
