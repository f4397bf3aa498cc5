// The engine log; see log.h.
#include "engine/core/log.h"

#include <cstdarg>
#include <cstdio>

#include "engine/core/scene_object.h"

namespace engine {

namespace {
// Sends every message through Log::write(), which records it in the active capture and then
// decides whether to print it. Captures form a stack linked through previous_, and only the
// innermost one records, so they must be destroyed in reverse order of creation.
LogCapture* gCapture = nullptr;
LogLevel gPrintLevel = LogLevel::info;
bool gQuiet = false;

const char* levelName(LogLevel l) {
  switch (l) {
    case LogLevel::info: return "info";
    case LogLevel::warning: return "warning";
    case LogLevel::error: return "error";
  }
  return "?";
}
}  // namespace

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list copy;
  va_copy(copy, args);
  // Measuring uses up the argument list, so this pass runs on a copy and leaves args for the real
  // one.
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out(n > 0 ? std::size_t(n) : 0, '\0');
  // The extra byte is for the terminator, which lands on the string's own closing null.
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, args);
  va_end(args);
  return out;
}

void Log::info(const std::string& m, const SceneObject* c) { write(LogLevel::info, m, c); }
void Log::warning(const std::string& m, const SceneObject* c) { write(LogLevel::warning, m, c); }
void Log::error(const std::string& m, const SceneObject* c) { write(LogLevel::error, m, c); }
void Log::setPrintLevel(LogLevel level) { gPrintLevel = level; }
void Log::setQuiet(bool quiet) { gQuiet = quiet; }

void Log::write(LogLevel level, const std::string& message, const SceneObject* context) {
  std::string ctx = context ? context->name() : std::string();
  bool print = !gQuiet && level >= gPrintLevel;
  if (gCapture) {
    // Recording comes before the print check, so quiet mode and the print level never hide an
    // entry from a capture.
    gCapture->entries_.push_back({level, message, ctx});
    print = print && gCapture->echo_;
  }
  if (!print) return;
  if (ctx.empty())
    std::fprintf(stderr, "[%s] %s\n", levelName(level), message.c_str());
  else
    std::fprintf(stderr, "[%s] %s (%s)\n", levelName(level), message.c_str(), ctx.c_str());
}

// previous_ takes the outer capture before the body replaces gCapture; the destructor puts it
// back.
LogCapture::LogCapture(bool echo) : echo_(echo), previous_(gCapture) { gCapture = this; }
LogCapture::~LogCapture() { gCapture = previous_; }

int LogCapture::count(LogLevel level, const std::string& needle) const {
  int n = 0;
  for (auto& e : entries_)
    if (e.level == level && e.message.find(needle) != std::string::npos) ++n;
  return n;
}

bool LogCapture::contains(const std::string& needle) const {
  for (auto& e : entries_)
    if (e.message.find(needle) != std::string::npos) return true;
  return false;
}

}  // namespace engine
