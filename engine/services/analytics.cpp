// Analytics services writing JSON lines. See analytics.h.
#include "engine/services/analytics.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/core/log.h"
#include "engine/services/data_folder.h"

namespace engine::services {
namespace {

// Records events from three analytics front ends as JSON objects. An event call stamps
// analyticsTime(), converts any Params through jsonOf() and hands the record to an AnalyticsLog,
// which keeps it in memory and appends it as a line to a file. The time comes from one shared
// clock, installed under an owner, and is 0 while none is set. The front ends are singletons made
// on first use, and resetAnalytics() empties all three.
std::function<double()>& clockSlot() {
  static std::function<double()> clock;
  return clock;
}

// Serves only as an identity to compare; the pointer is never followed.
const void*& clockOwner() {
  static const void* owner = nullptr;
  return owner;
}

std::string floatText(float f) {
  char buffer[32];
  // Keeps six significant digits: 0.1f gives 0.1, but 1234567 gives 1.23457e+06.
  std::snprintf(buffer, sizeof buffer, "%g", double(f));
  return buffer;
}

OrderedJson jsonOf(const ParamValue& value) {
  struct Visitor {
    OrderedJson operator()(std::monostate) const { return nullptr; }
    OrderedJson operator()(int i) const { return i; }
    OrderedJson operator()(const std::string& s) const { return s; }
    OrderedJson operator()(bool b) const { return b; }
    OrderedJson operator()(float f) const {
      // JSON has no infinity or NaN, so they are written as null.
      if (!std::isfinite(f)) return nullptr;
      // Through the short text form, so 2.3f is written 2.3 rather than 2.299999952316284.
      return std::strtod(floatText(f).c_str(), nullptr);
    }
  };
  return std::visit(Visitor{}, value);
}

}  // namespace

std::string textOf(const ParamValue& value) {
  struct Visitor {
    std::string operator()(std::monostate) const { return ""; }
    std::string operator()(int i) const { return std::to_string(i); }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(bool b) const { return b ? "True" : "False"; }
    std::string operator()(float f) const { return floatText(f); }
  };
  return std::visit(Visitor{}, value);
}

// ---- Params

Params::Params(std::initializer_list<Entry> entries) {
  // Goes through set(), so a repeated key keeps its first place but takes the last value: a=1,
  // b=2, a=3 ends as a=3, b=2.
  for (auto& e : entries) set(e.first, e.second);
}

// Leaves an existing entry as it is and returns false, where set() would overwrite it.
bool Params::add(const std::string& key, ParamValue value) {
  if (contains(key)) return false;
  entries_.emplace_back(key, std::move(value));
  return true;
}

void Params::set(const std::string& key, ParamValue value) {
  for (auto& e : entries_)
    if (e.first == key) {
      e.second = std::move(value);
      return;
    }
  entries_.emplace_back(key, std::move(value));
}

// The pointer leads into entries_, so adding another key may invalidate it. A key that holds an
// empty value is still found; nullptr means the key is absent.
const ParamValue* Params::find(const std::string& key) const {
  for (auto& e : entries_)
    if (e.first == key) return &e.second;
  return nullptr;
}

OrderedJson Params::toJson() const {
  OrderedJson out = OrderedJson::object();
  for (auto& e : entries_) out[e.first] = jsonOf(e.second);
  return out;
}

// ---- AnalyticsLog

AnalyticsLog::~AnalyticsLog() {
  if (file_) std::fclose(file_);
}

std::string AnalyticsLog::path() const { return dataPath("analytics/" + fileName_); }

void AnalyticsLog::append(OrderedJson record) {
  // Must come before the move on the next line, which takes the record's contents away.
  const std::string line = record.dump() + "\n";
  records_.push_back(std::move(record));
  const std::string target = path();
  // The path is worked out afresh on each call, so a new folder is noticed here and its file
  // opened below.
  if (file_ && openPath_ != target) {  // the data folder changed
    std::fclose(file_);
    file_ = nullptr;
  }
  // A failure lasts until reset(): later records still reach memory, but the file is not tried
  // again and the error is logged once.
  if (failed_) return;
  if (!file_) {
    std::error_code ec;
    // The result in ec is not looked at; if the folder could not be made, the open that follows
    // fails and reports it.
    std::filesystem::create_directories(std::filesystem::path(target).parent_path(), ec);
    file_ = std::fopen(target.c_str(), "ab");
    if (!file_) {
      failed_ = true;
      Log::error("Analytics: cannot write " + target + ": " + std::strerror(errno) +
                 "; its records are kept in memory only");
      return;
    }
    openPath_ = target;
  }
  // Flushing after each record hands the line to the system at once, so it does not wait in the
  // buffer if the program stops abruptly.
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fflush(file_) != 0) {
    failed_ = true;
    Log::error("Analytics: cannot write " + target + ": " + std::strerror(errno) +
               "; its records are kept in memory only");
    std::fclose(file_);
    file_ = nullptr;
  }
}

// Forgets the records in memory and the failure, but leaves the file on disk; the next append()
// opens it again and adds to its end.
void AnalyticsLog::reset() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  openPath_.clear();
  failed_ = false;
  records_.clear();
}

void setAnalyticsClock(std::function<double()> clock, const void* owner) {
  clockSlot() = std::move(clock);
  clockOwner() = owner;
}

void clearAnalyticsClock(const void* owner) {
  // An owner that goes away late must not remove the clock that a newer owner has installed since.
  if (clockOwner() != owner) return;
  clockSlot() = nullptr;
  clockOwner() = nullptr;
}

double analyticsTime() { return clockSlot() ? clockSlot()() : 0; }

// ---- social SDK

SocialSdk& SocialSdk::instance() {
  static SocialSdk sdk;
  return sdk;
}

void SocialSdk::init(SocialInitOptions options) {
  options_ = std::move(options);
  ++initCount_;
  // Called last, when the options and the count are already up to date.
  if (options_.onInitComplete) options_.onInitComplete();
}

void SocialSdk::logAppEvent(const std::string& name, std::optional<float> valueToSum,
                            const Params& params) {
  OrderedJson r = OrderedJson::object();
  r["t"] = analyticsTime();
  r["event"] = name;
  // An absent value is written as null, so the records all have the same keys.
  r["value"] = valueToSum ? jsonOf(*valueToSum) : OrderedJson(nullptr);
  r["params"] = params.toJson();
  log_.append(std::move(r));
}

void SocialSdk::reset() {
  log_.reset();
  options_ = {};
  initCount_ = 0;
}

// ---- game-analytics SDK

const char* progressionStatusName(ProgressionStatus status) {
  switch (status) {
    case ProgressionStatus::start: return "start";
    case ProgressionStatus::complete: return "complete";
    case ProgressionStatus::fail: return "fail";
  }
  // Reached only by a number outside the named statuses.
  return "start";
}

GameAnalyticsSdk& GameAnalyticsSdk::instance() {
  static GameAnalyticsSdk sdk;
  return sdk;
}

void GameAnalyticsSdk::newProgressionEvent(ProgressionStatus status, const std::string& progressionId) {
  OrderedJson r = OrderedJson::object();
  r["t"] = analyticsTime();
  r["kind"] = "progression";
  r["status"] = progressionStatusName(status);
  r["id"] = progressionId;
  log_.append(std::move(r));
}

void GameAnalyticsSdk::newDesignEvent(const std::string& eventId, const Params& customFields,
                                      bool mergeFields) {
  OrderedJson r = OrderedJson::object();
  r["t"] = analyticsTime();
  r["kind"] = "design";
  r["id"] = eventId;
  r["fields"] = customFields.toJson();
  r["merge"] = mergeFields;
  log_.append(std::move(r));
}

void GameAnalyticsSdk::reset() {
  log_.reset();
  initCount_ = 0;
}

// ---- publisher SDK

PublisherSdk& PublisherSdk::instance() {
  static PublisherSdk sdk;
  return sdk;
}

void PublisherLevel::report(const char* op) {
  OrderedJson r = OrderedJson::object();
  r["t"] = analyticsTime();
  r["level"] = level_;
  r["op"] = op;
  // A level has no log of its own; its records go into the publisher singleton's.
  PublisherSdk::instance().log_.append(std::move(r));
}

void PublisherLevel::start() { report("start"); }
void PublisherLevel::complete() { report("complete"); }
void PublisherLevel::fail() { report("fail"); }

void PublisherSdk::reset() { log_.reset(); }

// The analytics clock stays installed.
void resetAnalytics() {
  SocialSdk::instance().reset();
  GameAnalyticsSdk::instance().reset();
  PublisherSdk::instance().reset();
}

}  // namespace engine::services
