// Data folder and file writing. See data_folder.h.
#include "engine/services/data_folder.h"

#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace engine::services {
namespace {

// Held in a function-local static, so it is built at the first use, even when that use comes from
// another file's static initialiser. Empty means that no folder has been chosen yet.
std::optional<std::string>& folderSlot() {
  static std::optional<std::string> folder;
  return folder;
}

// The size check keeps a lone "/" intact: "saves//" becomes "saves", but "/" stays "/" rather than
// turning into an empty path.
std::string withoutTrailingSlash(std::string s) {
  while (s.size() > 1 && (s.back() == '/' || s.back() == '\\')) s.pop_back();
  return s;
}

// Reads errno, so it has to run before any other system call can overwrite the reason.
std::string systemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

std::string defaultDataFolder(const std::string& game) {
  // SDL returns a path that ends in a separator and that the caller must release with SDL_free;
  // the text is copied into `folder` first.
  char* pref = SDL_GetPrefPath(game.c_str(), game.c_str());
  if (!pref) return ".";
  std::string folder = withoutTrailingSlash(pref);
  SDL_free(pref);
  return folder;
}

const std::string& dataFolder() {
  auto& slot = folderSlot();
  // The platform's answer is stored, so SDL is asked only while the slot is empty. The returned
  // reference is to the slot itself, so a later setDataFolder changes what its holder sees.
  if (!slot) slot = defaultDataFolder();
  return *slot;
}

void setDataFolder(std::string folder) { folderSlot() = withoutTrailingSlash(std::move(folder)); }

std::string dataPath(const std::string& name) { return dataFolder() + "/" + name; }

bool fileExists(const std::string& path) {
  // With an error_code, a failed query (such as a folder that may not be searched) gives false
  // instead of throwing.
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

std::optional<std::vector<unsigned char>> readFile(const std::string& path, std::string* error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    if (error) *error = systemError("cannot open", path);
    return std::nullopt;
  }
  std::vector<unsigned char> bytes;
  unsigned char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  // fread returns 0 both at the end of the file and on an error; only ferror tells them apart, and
  // it must be asked before the stream is closed. An empty file is a success with no bytes.
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    if (error) *error = systemError("cannot read", path);
    return std::nullopt;
  }
  return bytes;
}

bool writeFileAtomically(const std::string& path, const std::vector<unsigned char>& bytes,
                         std::string* error) {
  // A name of its own per process: two games on one folder never write the same temporary.
  const std::string temp = path + ".tmp-" + std::to_string(::getpid());
  // The message arrives already built, so the close and remove here cannot spoil the errno it was
  // made from. An `fd` of -1 means there is nothing to close.
  auto fail = [&](const std::string& message, int fd) {
    if (error) *error = message;
    if (fd >= 0) ::close(fd);
    std::remove(temp.c_str());
    return false;
  };
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return fail(systemError("cannot create", temp), -1);
  std::size_t written = 0;
  while (written < bytes.size()) {
    // A write may take only part of what it is given. If 4096 of 10000 bytes are taken, the next
    // round offers the remaining 5904 from offset 4096.
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      // A signal interrupted the call before anything was written, so the same range is tried
      // again.
      if (errno == EINTR) continue;
      return fail(systemError("cannot write", temp), fd);
    }
    written += std::size_t(n);
  }
  // The flush comes before the rename; otherwise a crash could leave the final name on data that
  // never reached the disk. EINVAL and ENOSYS mean that syncing is not supported here, which does
  // not count as a failure.
  if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOSYS)
    return fail(systemError("cannot flush", temp), fd);
  // Passes -1 because a descriptor must not be closed twice, even after an error: its number may
  // already belong to another file.
  if (::close(fd) != 0) return fail(systemError("cannot close", temp), -1);
  if (std::rename(temp.c_str(), path.c_str()) != 0)
    return fail(systemError("cannot rename " + temp + " to", path), -1);
  persistDataFolder();
  return true;
}

void persistDataFolder() {
#ifdef __EMSCRIPTEN__
  // The page mounts the browser's IndexedDB over the data folders (web/shell.html); this
  // copies the files in memory out to it. A sync already running takes the next one along.
  EM_ASM({
    if (typeof Module.kmPersist === 'function') Module.kmPersist();
  });
#endif
}

bool moveFile(const std::string& path, const std::string& newPath, std::string* error) {
  if (std::rename(path.c_str(), newPath.c_str()) == 0) {
    persistDataFolder();
    return true;
  }
  if (error) *error = systemError("cannot rename " + path + " to", newPath);
  return false;
}

}  // namespace engine::services
