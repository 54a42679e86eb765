// The plan's lookups and the error sink (ScenePlan.h).
#include "host/scene_io/ScenePlan.h"

#include <algorithm>

#include <fmt/core.h>

#include "host/core/Excerpt.h"

namespace eva {

namespace fs = std::filesystem;

// Follows the parent links up to a negative index, then writes the steps from the outermost in. A
// location whose member is null adds nothing to the text. Steps (objects, 0) and (components, 1)
// give "/objects/0/components/1"; a negative location gives an empty string.
std::string ParsedScene::Where(int loc) const {
  std::vector<const PlanLoc*> chain;
  for (int l = loc; l >= 0; l = locs[static_cast<std::size_t>(l)].parent)
    chain.push_back(&locs[static_cast<std::size_t>(l)]);
  std::string s;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    if ((*it)->member != nullptr) s += fmt::format("/{}/{}", (*it)->member, (*it)->index);
  return s;
}

std::string ParsedScene::PathOf(int object) const {
  std::vector<const std::string*> names;
  for (int o = object; o >= 0; o = objects[static_cast<std::size_t>(o)].parent)
    names.push_back(&objects[static_cast<std::size_t>(o)].name);
  std::string s;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    // Tested before each name is added, so the text may pass the limit by one excerpt before it is
    // cut. This bounds the message however deep the tree is.
    if (s.size() > 4 * kMaxExcerptChars) {
      s += "/...";
      break;
    }
    s += "/" + Excerpt(**it);
  }
  return s;
}

// Looks among the scene's objects first and among the templates only if that fails. For "/a/b" it
// finds "a" under parent -1, then "b" under the id of "a". The first character is dropped without
// a check, so the path must be non-empty and start with '/'. The result lists every object that
// shares the path.
const std::vector<int>* ParsedScene::FindPath(std::string_view path) const {
  for (const bool templ : {false, true}) {
    int id = -1;
    std::string_view rest = path.substr(1);
    for (;;) {
      const std::size_t slash = std::min(rest.find('/'), rest.size());
      auto it = pathIds.find(PathKey{id, templ, rest.substr(0, slash)});
      if (it == pathIds.end()) {
        // Forgets the id of the part already matched; otherwise "/a/x" would return the objects at
        // "/a".
        id = -1;
        break;
      }
      id = it->second;
      if (slash == rest.size()) break;
      rest = rest.substr(slash + 1);
    }
    if (id >= 0) return &pathObjects[static_cast<std::size_t>(id)];
  }
  return nullptr;
}

// Run it once per plan, when the tree is complete: a second run would append every object to its
// path again.
void IndexPaths(ParsedScene& scene) {
  // Parents come before their children in the plan, except where a template file's object was
  // moved into its "use" slot: walk the trees instead of the vector.
  const auto walk = [&](auto& self, int index, int parentPath, bool templ) -> void {
    PlanObject& o = scene.objects[static_cast<std::size_t>(index)];
    // Siblings with the same name share one path id, and so their children share paths too: two
    // objects "/a" that each have a child "b" give one entry "/a/b" with two objects. The new id
    // is the current size of pathObjects, so the entry must be appended right after an insertion.
    const auto [it, inserted] =
        scene.pathIds.try_emplace(ParsedScene::PathKey{parentPath, templ, o.name},
                                  static_cast<int>(scene.pathObjects.size()));
    if (inserted) scene.pathObjects.emplace_back();
    o.pathId = it->second;
    scene.pathObjects[static_cast<std::size_t>(o.pathId)].push_back(index);
    for (int c : o.children) self(self, c, o.pathId, templ);
  };
  for (int r : scene.roots) walk(walk, r, -1, false);
  for (int r : scene.templateRoots) walk(walk, r, -1, true);
}

void ErrorSink::Error(int file, std::string where, std::string message) {
  Error(m_scene.files[static_cast<std::size_t>(file)], std::move(where), std::move(message));
}

void ErrorSink::Error(const std::string& file, std::string where, std::string message) {
  // Counting goes on after the list is full, which is how Close knows the number left out.
  if (m_count < kMaxErrors) m_errors.push_back({file, std::move(where), std::move(message)});
  ++m_count;
}

// Call it after the last error. Its line bypasses the cap, and exactly kMaxErrors errors add no
// line.
void ErrorSink::Close(const std::string& file) {
  if (m_count > kMaxErrors)
    m_errors.push_back({file, "", fmt::format("and {} more errors", m_count - kMaxErrors)});
}

namespace {

// Levenshtein distance over bytes, kept in a single row: after pass i, row[j] is the distance
// between the first i bytes of a and the first j of b. "sped" to "speed" gives 1.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diag = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string Suggest(std::string_view name, const std::vector<std::string_view>& candidates) {
  std::string_view best;
  // One more than the largest distance accepted, as the tests below are strict: a name of 5
  // characters allows 2 edits, one of 12 allows 4. On a tie the earlier candidate stays.
  std::size_t bestDistance = std::max<std::size_t>(2, name.size() / 3) + 1;
  for (std::string_view c : candidates) {
    // The distance is at least the difference in length: a name far longer than any candidate
    // costs nothing.
    const std::size_t gap =
        name.size() > c.size() ? name.size() - c.size() : c.size() - name.size();
    if (gap >= bestDistance) continue;
    const std::size_t d = EditDistance(name, c);
    if (d < bestDistance) {
      bestDistance = d;
      best = c;
    }
  }
  return best.empty() ? std::string() : fmt::format(" (did you mean \"{}\"?)", best);
}

// Compares whole path components, so "/data/scenes2" is not inside "/data/scenes", while the root
// itself counts as inside. Only the root is resolved here; the target is compared as given and
// must already be canonical.
bool InsideFolder(const fs::path& rootIn, const fs::path& target) {
  std::error_code ec;
  fs::path root = fs::weakly_canonical(rootIn, ec);
  if (ec || root.empty()) return false;
  // A trailing separator leaves an empty last component, which would match nothing in the target.
  if (root.filename().empty()) root = root.parent_path();
  const auto [rootEnd, targetIt] =
      std::mismatch(root.begin(), root.end(), target.begin(), target.end());
  return rootEnd == root.end();
}

}  // namespace eva
