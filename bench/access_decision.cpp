// One access decision, as the shell makes it for every built-in command a
// page invokes, side by side:
// - the index as the program uses it: the page classified once when its
//   document commits, then a lookup and a bit test per call;
// - the index for a document's first call: the page's origin and its grants
//   worked out inside the timed loop, as the program does once per document;
// - the rule the program ran for every call before the index (the page's
//   origin from its address, then the grant table scanned), the baseline;
// - a std::regex matcher of the same patterns, a second baseline.
#include <benchmark/benchmark.h>

#include <regex>
#include <string>

#include "bridge/access_check.hpp"
#include "fairwind/settings.hpp"
#include "permissions/access.hpp"
#include "permissions/access_index.hpp"

namespace {

using fairwind::AccessControl;

const AccessControl& table() {
  static const AccessControl access = fairwind::build_access_control();
  return access;
}

const fairwind::PageOrigins& origins() {
  static const fairwind::PageOrigins remote(fairwind::remote_page_patterns(table()));
  return remote;
}

const fairwind::permissions::AccessIndex& index() {
  static const fairwind::permissions::AccessIndex built(table());
  return built;
}

// The same grants with every pattern compiled to a std::regex: "*" in a URL
// pattern stands for a run without "/", "?" or "#", and a pattern without a
// path admits any path, query and fragment.
class RegexMatcher {
 public:
  explicit RegexMatcher(const AccessControl& access) {
    for (const auto& [key, grants] : access.allowed) {
      auto& row = rows_[key];
      for (const auto& grant : grants) {
        Grant compiled;
        compiled.local = grant.context.is_local();
        if (!compiled.local) compiled.url = std::regex(url_regex(grant.context.remote()->url_pattern.source()));
        for (const auto& window : grant.window_patterns) compiled.windows.emplace_back(glob_regex(window.source()));
        row.push_back(std::move(compiled));
      }
    }
  }

  bool allows(const std::string& key, const std::string& window, const std::string& url, bool local) const {
    if (!key.starts_with("plugin:")) return true;
    const auto row = rows_.find(key);
    if (row == rows_.end()) return false;
    for (const auto& grant : row->second) {
      bool window_matches = false;
      for (const auto& pattern : grant.windows) window_matches = window_matches || std::regex_match(window, pattern);
      if (!window_matches) continue;
      if (grant.local ? local : std::regex_match(url, grant.url)) return true;
    }
    return false;
  }

 private:
  struct Grant {
    bool local = false;
    std::regex url;
    std::vector<std::regex> windows;
  };

  static std::string escaped(char c) {
    return std::string_view("\\^$.|?+()[]{}").find(c) == std::string_view::npos ? std::string(1, c)
                                                                                : "\\" + std::string(1, c);
  }
  static std::string url_regex(const std::string& pattern) {
    std::string out = "^";
    for (const char c : pattern) out += c == '*' ? "[^/?#]*" : escaped(c);
    return out + "([/?#].*)?$";
  }
  static std::string glob_regex(const std::string& glob) {
    std::string out = "^";
    for (const char c : glob) out += c == '*' ? ".*" : escaped(c);
    return out + "$";
  }

  std::map<std::string, std::vector<Grant>, std::less<>> rows_;
};

const RegexMatcher& regex_matcher() {
  static const RegexMatcher matcher(table());
  return matcher;
}

struct Case {
  std::string key;
  std::string window;
  std::string url;
  bool local;
};

const std::string kRemoteHost =
    std::string("https://test.") + fairwind::settings::production_domain + "/app/index.html";

// The own origin; a page of the back end (the common case: the first remote
// pattern admits it); a loopback page, whose patterns come last in the
// longest list; a foreign page that every grant refuses; a key the table
// does not hold.
const Case kCases[] = {
    {"plugin:event|listen", "overlay", "fairwind://localhost/overlay.html", true},
    {"plugin:event|listen", "main", kRemoteHost, false},
    {"plugin:window|is_fullscreen", "main", "http://127.0.0.1:5173/index.html", false},
    {"plugin:window|is_fullscreen", "main", "https://evil.example/", false},
    {"plugin:window|set_position", "main", kRemoteHost, false},
};
const char* const kCaseNames[] = {"own_origin", "remote_backend", "remote_loopback_last", "refused_foreign",
                                  "refused_unknown_key"};

// Runs `decide` on the case the benchmark's argument names.
template <typename Decide>
void each_case(benchmark::State& state, Decide decide) {
  const Case& c = kCases[state.range(0)];
  for (auto _ : state) {
    auto result = decide(c);
    benchmark::DoNotOptimize(result);
  }
  state.SetLabel(kCaseNames[state.range(0)]);
}

void BM_Decision_Indexed(benchmark::State& state) {
  const Case& named = kCases[state.range(0)];
  const auto page = index().classify(named.window, named.window, named.url, named.local);
  each_case(state, [&](const Case& c) { return index().decide(c.key, page); });
}
BENCHMARK(BM_Decision_Indexed)->DenseRange(0, 4);

// A document that calls once: its origin and grants, then the decision.
void BM_Decision_IndexedFirstCallOfDocument(benchmark::State& state) {
  each_case(state, [](const Case& c) {
    const bool local = origins().classify(c.url) == fairwind::PageOrigin::Local;
    return index().decide(c.key, index().classify(c.window, c.window, c.url, local));
  });
}
BENCHMARK(BM_Decision_IndexedFirstCallOfDocument)->DenseRange(0, 4);

// What every call paid before the index: the page's origin from its
// address, then the rule over the table.
void BM_Decision_Baseline_PerCallRule(benchmark::State& state) {
  each_case(state, [](const Case& c) {
    const bool local = origins().classify(c.url) == fairwind::PageOrigin::Local;
    return fairwind::check_access(table(), c.key, c.window, c.window, c.url, local);
  });
}
BENCHMARK(BM_Decision_Baseline_PerCallRule)->DenseRange(0, 4);

void BM_Decision_Baseline_StdRegex(benchmark::State& state) {
  each_case(state, [](const Case& c) {
    const bool local = origins().classify(c.url) == fairwind::PageOrigin::Local;
    return regex_matcher().allows(c.key, c.window, c.url, local);
  });
}
BENCHMARK(BM_Decision_Baseline_StdRegex)->DenseRange(0, 4);

// Paid once per committed document, not per call.
void BM_ClassifyDocument(benchmark::State& state) {
  each_case(state, [](const Case& c) { return index().classify(c.window, c.window, c.url, c.local); });
}
BENCHMARK(BM_ClassifyDocument)->DenseRange(0, 4);

void BM_BuildTable(benchmark::State& state) {
  for (auto _ : state) {
    auto access = fairwind::build_access_control();
    benchmark::DoNotOptimize(access);
  }
}
BENCHMARK(BM_BuildTable)->Unit(benchmark::kMillisecond);

void BM_BuildIndex(benchmark::State& state) {
  for (auto _ : state) {
    fairwind::permissions::AccessIndex built(table());
    benchmark::DoNotOptimize(built);
  }
}
BENCHMARK(BM_BuildIndex)->Unit(benchmark::kMicrosecond);

}  // namespace
