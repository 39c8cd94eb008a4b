#include "gateway/explorer_files.h"

#include <span>
#include <vector>

namespace quillfin::gateway {
namespace {

std::string_view contentTypeOf(std::string_view name) {
  if (name.ends_with(".html")) return "text/html; charset=utf-8";
  if (name.ends_with(".css")) return "text/css; charset=utf-8";
  if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
  return {};
}

struct NamedFile {
  std::string_view name;
  ExplorerFile file;
};

std::vector<NamedFile> servedFiles() {
  std::vector<NamedFile> files;
  for (const EmbeddedFile& f : std::span(kEmbeddedExplorerFiles, kEmbeddedExplorerFileCount)) {
    std::string_view type = contentTypeOf(f.name);
    if (!type.empty()) files.push_back({f.name, {f.bytes, type}});
  }
  return files;
}

}  // namespace

const ExplorerFile* FindExplorerFile(std::string_view name) {
  static const std::vector<NamedFile> files = servedFiles();
  for (const NamedFile& f : files) {
    if (f.name == name) return &f.file;
  }
  return nullptr;
}

}  // namespace quillfin::gateway
