/*
 * Answers the folder, program-line, search and lock commands from one in-memory map that goes from
 * text path to entry. The constructor registers one handler per command; a handler cuts its paths
 * out of the request block, checks them against the map, then changes the map or builds a reply.
 * The handlers and the public methods share one State and take its mutex, so tests can look at or
 * change entries while requests arrive. A few commands work in pairs through that state: 463
 * stores what 464 reports, 443 what 442 reports, and 695 and 696 decide what 182 and 243 may
 * delete.
 */
#include "model_programs_folders.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

namespace emu {

// Held by shared_ptr and captured by value in each handler, so it lives on in the emulator after
// the model object is gone.
struct FoldersModel::State {
    mutable std::mutex m;
    std::map<std::string, FolderNode> nodes;   // folders end with "/"
    // Each name needs a root node "//<name>/" in the map, since 175 builds that path from the name
    // and refuses when it is absent.
    std::vector<std::string> drives{"CNC_MEM", "USB"};
    // Kind to folder path; 176 refuses a kind that has no entry, and 177 adds one.
    std::map<int32_t, std::string> current;
    std::string mainProgram;
    std::string pointerPath;
    uint32_t pointerBlock = 0;
    // 1-based line of the last hit, or -1 when nothing was found.
    int32_t searchResult = -1;
    std::set<std::string> locked;
    int condensed = 0;
    std::string attrPath;

    bool isFolder(const std::string& p) const { return !p.empty() && p.back() == '/'; }
    // The parent keeps its trailing "/", so it can be looked up as a folder. "//CNC_MEM/USER/"
    // loses its last slash, the next one is at index 9, and the result is "//CNC_MEM/". A drive
    // root gives "//", which the constructor does not add as a node.
    std::string parentOf(const std::string& p) const {
        std::string q = isFolder(p) ? p.substr(0, p.size() - 1) : p;
        const size_t at = q.rfind('/');
        return at == std::string::npos ? std::string() : q.substr(0, at + 1);
    }
    std::string nameOf(const std::string& p) const {
        std::string q = isFolder(p) ? p.substr(0, p.size() - 1) : p;
        // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is the
        // name.
        return q.substr(q.rfind('/') + 1);
    }
    // The entries directly in folder f: sub-folders first, then files, each by name.
    std::vector<std::string> children(const std::string& f, bool foldersOnly) const {
        // The map is walked in key order, which keeps both lists sorted; the paging in 178 and 179
        // relies on that order staying the same between requests.
        std::vector<std::string> dirs, files;
        for (auto& [k, n] : nodes)
            if (k != f && parentOf(k) == f) (isFolder(k) ? dirs : files).push_back(k);
        if (!foldersOnly) dirs.insert(dirs.end(), files.begin(), files.end());
        return dirs;
    }
    void removeTree(const std::string& p) {
        // Erasing yields the next iterator, so the walk goes on. The folder's trailing "/" keeps
        // the prefix test exact: "//USB/A/" takes "//USB/A/X" but not "//USB/AB/X".
        for (auto it = nodes.begin(); it != nodes.end();)
            it = (it->first == p || (isFolder(p) && it->first.rfind(p, 0) == 0)) ? nodes.erase(it) : std::next(it);
    }
};

namespace {

// A text field of the request data: up to its NUL inside [at, at + size).
std::string field(const ReqBlock& b, size_t at, size_t size) {
    // Data that ends early just shortens the text, so a field wholly behind the end reads as empty
    // and then fails the path lookup.
    std::string out;
    for (size_t i = at; i < at + size && i < b.data.size() && b.data[i] != 0; ++i) out += static_cast<char>(b.data[i]);
    return out;
}
// Longer text is cut and shorter text is filled with zeros: "CNC_MEM" in 12 bytes is 7 characters
// and 5 zeros. Text that fills the field has no NUL behind it.
std::vector<uint8_t> fixed(const std::string& s, size_t size) {
    std::vector<uint8_t> v(size, 0);
    std::copy_n(s.begin(), std::min(s.size(), size), v.begin());
    return v;
}
std::vector<uint8_t> withNul(const std::string& s) {
    std::vector<uint8_t> v(s.begin(), s.end());
    v.push_back(0);
    return v;
}
// Lines with their line ends.
std::vector<std::string> linesOf(const std::string& t) {
    // "A\nB" gives "A\n" and "B", and empty text gives no lines. As the line ends are kept,
    // joined() restores the text byte for byte.
    std::vector<std::string> out;
    size_t at = 0;
    while (at < t.size()) {
        size_t e = t.find('\n', at);
        // One past the newline, or the end of the text when the last line has none.
        e = e == std::string::npos ? t.size() : e + 1;
        out.push_back(t.substr(at, e - at));
        at = e;
    }
    return out;
}
std::string joined(const std::vector<std::string>& ls, size_t from = 0) {
    std::string out;
    for (size_t i = from; i < ls.size(); ++i) out += ls[i];
    return out;
}

}  // namespace

FoldersModel::FoldersModel(Emulator& e) : s_(std::make_shared<State>()) {
    // The handlers capture this copy and not `this`, so they do not depend on the model's
    // lifetime.
    std::shared_ptr<State> s = s_;
    for (const char* p : {"//CNC_MEM/", "//CNC_MEM/USER/", "//CNC_MEM/USER/PATH1/", "//CNC_MEM/SYSTEM/", "//USB/"})
        s->nodes[p] = {};
    s->current[0] = s->current[1] = "//CNC_MEM/USER/PATH1/";

    e.onCommand(174, [s](const ReqBlock&) {
        std::lock_guard g(s->m);
        Be b;
        // One 12-byte field per drive, 24 bytes for the two drives.
        for (auto& d : s->drives) b.bytes(fixed(d, 12));
        return dataResp(b.b);
    });
    e.onCommand(175, [s](const ReqBlock& b) {
        std::lock_guard g(s->m);
        const std::string root = "//" + field(b, 0, 12) + "/";
        if (!s->nodes.count(root)) return refusal(5);
        uint32_t files = 0, folders = 0, used = 0;
        // The root itself is not counted, but entries at every depth below it are. With only the
        // samples added, CNC_MEM has 2 files, 4 folders and 74 bytes used, which leaves 999926 of
        // the 1000000.
        for (auto& [k, n] : s->nodes)
            if (k != root && k.rfind(root, 0) == 0) {
                (s->isFolder(k) ? folders : files) += 1;
                used += static_cast<uint32_t>(n.text.size());
            }
        return dataResp(Be().u32(files).u32(folders).u32(used).u32(1000000 - used).b);
    });
    e.onCommand(176, [s](const ReqBlock& b) {
        std::lock_guard g(s->m);
        auto it = s->current.find(b.a1);
        if (it == s->current.end()) return refusal(3);
        return dataResp(withNul(it->second));
    });
    e.onCommand(177, [s](const ReqBlock& b) {
        std::lock_guard g(s->m);
        const std::string p = field(b, 0, 256);
        // The trailing "/" is part of the test, so a folder sent without it is refused even when
        // the folder exists.
        if (!s->isFolder(p) || !s->nodes.count(p)) return refusal(5);
        s->current[b.a1] = p;
        return dataResp();
    });
    // Builds the handler for both listings; the flag picks the record layout and whether files are
    // included.
    auto listing = [s](bool foldersOnly) {
        return [s, foldersOnly](const ReqBlock& b) {
            std::lock_guard g(s->m);
            const std::string f = field(b, 0, 256);
            if (!s->isFolder(f) || !s->nodes.count(f)) return refusal(5);
            const auto all = s->children(f, foldersOnly);
            // a1 is the 0-based first entry. With 3 entries 0 to 2 are taken and 3 is refused, but
            // an empty folder accepts 0 and answers with no records, so listing it is not an
            // error.
            if (b.a1 < 0 || (b.a1 >= static_cast<int32_t>(all.size()) && !(all.empty() && b.a1 == 0))) return refusal(3);
            Be out;
            // a2 is the largest number of records; the last page may hold fewer.
            for (int32_t i = b.a1; i < static_cast<int32_t>(all.size()) && i < b.a1 + b.a2; ++i) {
                const std::string& k = all[static_cast<size_t>(i)];
                const FolderNode& n = s->nodes.at(k);
                if (foldersOnly) {
                    // 40 bytes a record: the number of direct entries, files included, then the
                    // name.
                    out.u32(static_cast<uint32_t>(s->children(k, false).size())).bytes(fixed(s->nameOf(k), 36));
                    continue;
                }
                // 128 bytes a record. The date and time are constants, so a listing depends only
                // on the nodes and tests can compare it byte for byte.
                out.u16(s->isFolder(k) ? 0 : 1);
                for (uint16_t w : {2024, 5, 17, 10, 30, 0}) out.u16(w);
                out.zeros(6).u32(static_cast<uint32_t>(n.text.size())).u32(n.attr);
                out.bytes(fixed(s->nameOf(k), 36)).bytes(fixed(n.comment, 52)).bytes(fixed("24/05/17", 12));
            }
            return dataResp(out.b);
        };
    };
    e.onCommand(178, listing(true));
    e.onCommand(179, listing(false));
    e.onCommand(180, [s](const ReqBlock& b) {
        std::lock_guard g(s->m);
        const std::string f = field(b, 0, 256);
        if (!s->nodes.count(f)) return refusal(5);
        // Files are found by subtraction, since the full list is the sub-folders plus the files.
        const auto dirs = s->children(f, true).size(), all = s->children(f, false).size();
        return dataResp(Be().u32(static_cast<uint32_t>(dirs)).u32(static_cast<uint32_t>(all - dirs)).b);
    });
    e.onCommand(181, [s](const ReqBlock& b) {
        std::lock_guard g(s->m);
        const std::string p = field(b, 0, 256);
        // The trailing "/" of the path decides whether a folder or an empty file is made. Its
        // parent must exist already, as missing levels are not created.
        if (s->nodes.count(p) || !s->nodes.count(s->parentOf(p))) return refusal(5);
        s->nodes[p] = {};
        return dataResp();
    });
    e.onCommand(182, [s](const ReqBlock& b) {
        std::lock_guard g(s->m);
        const std::string p = field(b, 0, 256);
        if (!s->nodes.count(p)) return refusal(5);
        // Existence is checked first, so 5 means there is no such entry and 7 means it is locked.
        if (s->locked.count(p)) return refusal(7);
        s->removeTree(p);
        return dataResp();
    });
    e.onCommand(183, [s](const ReqBlock& b) {
        std::lock_guard g(s->m);
        const std::string p = field(b, 0, 256), name = field(b, 256, 36);
        // 292 bytes are the 256-byte path plus the 36-byte new name.
        if (b.data.size() != 292 || !s->nodes.count(p) || name.empty()) return refusal(5);
        // The new name stays under the same parent, and the "/" is put back so a folder remains a
        // folder.
        const std::string to = s->parentOf(p) + name + (s->isFolder(p) ? "/" : "");
        if (s->nodes.count(to)) return refusal(5);
        // Map keys cannot be changed in place, so the subtree is copied under new keys, then the
        // old one removed and the copies inserted. Renaming "//USB/A/" to "B" turns "//USB/A/X"
        // into "//USB/B/X". Inserting during the walk could make it visit its own new entries.
        std::map<std::string, FolderNode> moved;
        for (auto& [k, n] : s->nodes)
            if (k == p || (s->isFolder(p) && k.rfind(p, 0) == 0)) moved[to + k.substr(p.size())] = n;
        s->removeTree(p);
        s->nodes.insert(moved.begin(), moved.end());
        return dataResp();
    });
    e.onCommand(184, [s](const ReqBlock& b) {
        std::lock_guard g(s->m);
        const std::string p = field(b, 0, 256);
        auto it = s->nodes.find(p);
        if (it == s->nodes.end()) return refusal(5);
        const uint32_t mask = static_cast<uint32_t>(b.a2);
        // Only bits set in the mask a2 change. With attr 5, a1 2 and mask 3, bit 2 stays (4), the
        // low bits become 2, and the result is 6.
        it->second.attr = (it->second.attr & ~mask) | (static_cast<uint32_t>(b.a1) & mask);
        s->attrPath = p;
        return dataResp();
    });
    e.onCommand(185, [s](const ReqBlock&) {
        std::lock_guard g(s->m);
        // Until 186 has set a program the reply is a lone NUL.
        return dataResp(withNul(s->mainProgram));
    });
    e.onCommand(186, [s](const ReqBlock& b) {
        std::lock_guard g(s->m);
        const std::string p = field(b, 0, 256);
        if (s->isFolder(p) || !s->nodes.count(p)) return refusal(5);
        s->mainProgram = p;
        return dataResp();
    });
    e.onCommand(187, [s](const ReqBlock& b) {
        std::lock_guard g(s->m);
        if (!s->nodes.count(field(b, 0, 256))) return refusal(5);
        // Only counted, so tests can see the request arrived; the program text stays as it is.
        ++s->condensed;
        return dataResp();
    });
    // Lines from line a1 (1-based), at most a2 of them (0: all); "%" after the last line.
    e.onCommand(240, [s](const ReqBlock& b) {
        std::lock_guard g(s->m);
        auto it = s->nodes.find(field(b, 0, 256));
        if (it == s->nodes.end() || s->isFolder(it->first)) return refusal(5);
        const auto ls = linesOf(it->second.text);
        // One past the last line is allowed and gives just "%". For a 4-line program, a1 = 5
        // answers "%" and a1 = 6 is refused.
        if (b.a1 < 1 || b.a1 > static_cast<int32_t>(ls.size()) + 1) return refusal(3);
        std::string out;
        size_t i = static_cast<size_t>(b.a1 - 1);
        for (int taken = 0; i < ls.size() && (b.a2 <= 0 || taken < b.a2); ++i, ++taken) out += ls[i];
        if (i == ls.size()) out += "%";
        return dataResp(std::vector<uint8_t>(out.begin(), out.end()));
    });
    // The text behind the path goes in before line a1 (past the end: at the end).
    e.onCommand(241, [s](const ReqBlock& b) {
        std::lock_guard g(s->m);
        auto it = s->nodes.find(field(b, 0, 256));
        if (it == s->nodes.end() || s->isFolder(it->first) || b.data.size() < 256) return refusal(5);
        auto ls = linesOf(it->second.text);
        // Clamped at both ends: a1 of 0 or less inserts before the first line.
        const size_t at = std::min(static_cast<size_t>(std::max(b.a1, 1) - 1), ls.size());
        // The text is taken raw to the end of the data and goes in as one element, even if it
        // holds several lines; the next linesOf() splits it. It must bring its own line end, or it
        // runs into the line behind it.
        ls.insert(ls.begin() + static_cast<long>(at), std::string(b.data.begin() + 256, b.data.end()));
        it->second.text = joined(ls);
        return dataResp();
    });
    e.onCommand(242, [s](const ReqBlock& b) {
        std::lock_guard g(s->m);
        auto it = s->nodes.find(field(b, 0, 256));
        if (it == s->nodes.end() || s->isFolder(it->first)) return refusal(5);
        auto ls = linesOf(it->second.text);
        if (b.a1 < 1 || b.a1 > static_cast<int32_t>(ls.size()) || b.a2 < 1) return refusal(3);
        const size_t from = static_cast<size_t>(b.a1 - 1);
        ls.erase(ls.begin() + static_cast<long>(from), ls.begin() + static_cast<long>(std::min(ls.size(), from + b.a2)));
        it->second.text = joined(ls);
        return dataResp();
    });
    e.onCommand(243, [s](const ReqBlock& b) {
        std::lock_guard g(s->m);
        const std::string f = field(b, 0, 256);
        if (b.a1 != 1 || !s->isFolder(f) || !s->nodes.count(f)) return refusal(5);
        // children() returns its own list, so erasing nodes does not disturb the loop. Sub-folders
        // and locked files are left in place, and the request still succeeds.
        for (auto& k : s->children(f, false))
            if (!s->isFolder(k) && !s->locked.count(k)) s->nodes.erase(k);
        return dataResp();
    });
    auto copyOrMove = [s](bool move) {
        return [s, move](const ReqBlock& b) {
            std::lock_guard g(s->m);
            const std::string from = field(b, 0, 256), target = field(b, 256, 256);
            // Two 256-byte paths. Only files can be the source; a folder is refused.
            if (b.data.size() != 512 || s->isFolder(from) || !s->nodes.count(from)) return refusal(5);
            // A target folder keeps the file's name: "//CNC_MEM/USER/PATH1/O0001" to "//USB/"
            // becomes "//USB/O0001". Otherwise the target is the full new path.
            const std::string to = s->isFolder(target) ? target + s->nameOf(from) : target;
            // An existing target is never overwritten. This also refuses a file as its own target,
            // which a move would otherwise erase.
            if (s->nodes.count(to) || !s->nodes.count(s->parentOf(to))) return refusal(5);
            s->nodes[to] = s->nodes[from];
            if (move) s->nodes.erase(from);
            return dataResp();
        };
    };
    e.onCommand(392, copyOrMove(false));
    e.onCommand(393, copyOrMove(true));
    e.onCommand(442, [s](const ReqBlock&) {
        std::lock_guard g(s->m);
        return dataResp(Be().u32(s->pointerBlock).bytes(withNul(s->pointerPath)).b);
    });
    e.onCommand(443, [s](const ReqBlock& b) {
        std::lock_guard g(s->m);
        const std::string p = field(b, 0, b.data.size());
        // The path has no fixed width here, so the data must end in its NUL.
        if (b.data.empty() || b.data.back() != 0 || !s->nodes.count(p)) return refusal(5);
        s->pointerPath = p;
        s->pointerBlock = static_cast<uint32_t>(b.a2);
        return dataResp(Be().u32(s->pointerBlock).b);
    });
    // Search from line `from` (u32 at 0) for the word (length at 12, text at 260) in the file at 16.
    e.onCommand(463, [s](const ReqBlock& b) {
        std::lock_guard g(s->m);
        if (b.data.size() != 294) return refusal(5);
        auto it = s->nodes.find(field(b, 16, 244));
        const std::string word = field(b, 260, 34);
        // The stated length must equal the length of the text read, so a word cut by the field or
        // by an early NUL is refused.
        if (it == s->nodes.end() || word.size() != rd32(b.data.data() + 12)) return refusal(5);
        const auto ls = linesOf(it->second.text);
        // Cleared only after the checks: a refused search keeps the earlier result, while one
        // without a hit leaves -1 for 464.
        s->searchResult = -1;
        for (size_t i = std::max<uint32_t>(rd32(b.data.data()), 1) - 1; i < ls.size(); ++i)
            if (ls[i].find(word) != std::string::npos) {
                s->searchResult = static_cast<int32_t>(i + 1);
                break;
            }
        return dataResp();
    });
    e.onCommand(464, [s](const ReqBlock&) {
        std::lock_guard g(s->m);
        return dataResp(Be().i32(s->searchResult).b);
    });
    e.onCommand(689, [s](const ReqBlock& b) {
        std::lock_guard g(s->m);
        auto it = s->nodes.find(field(b, 0, 244));
        // The path field is 244 bytes here, not the 256 of most other commands.
        if (b.data.size() != 244 || it == s->nodes.end()) return refusal(5);
        Be out;
        // a1 and a2 are sent back in front of the entry's data. The reply is 72 bytes, and the
        // comment is cut to 36, not the 52 of a 179 record.
        out.u16(static_cast<uint16_t>(b.a1)).u16(static_cast<uint16_t>(b.a2));
        for (uint16_t w : {2024, 5, 17, 10}) out.u16(w);
        out.u32(static_cast<uint32_t>(it->second.text.size())).u32(it->second.attr);
        out.bytes(fixed(it->second.comment, 36)).bytes(fixed("24/05/17", 12)).zeros(4);
        return dataResp(out.b);
    });
    // Line a1 on, at most a3 bytes: the number of the first line, then the text.
    e.onCommand(694, [s](const ReqBlock& b) {
        std::lock_guard g(s->m);
        auto it = s->nodes.find(field(b, 0, 256));
        if (b.data.size() != 256 || it == s->nodes.end()) return refusal(5);
        const auto ls = linesOf(it->second.text);
        const size_t from = static_cast<size_t>(std::max(b.a1, 1) - 1);
        // A start past the end gives empty text, yet the reply still carries the line number asked
        // for.
        std::string text = joined(ls, std::min(from, ls.size()));
        text.resize(std::min(text.size(), static_cast<size_t>(std::max(b.a3, 0))));
        return dataResp(Be().u32(static_cast<uint32_t>(from + 1)).str(text).b);
    });
    auto lock = [s](bool on) {
        return [s, on](const ReqBlock& b) {
            std::lock_guard g(s->m);
            const std::string p = field(b, 0, 256);
            if (b.data.size() != 256 || !s->nodes.count(p)) return refusal(5);
            // Being a set, locking twice or unlocking an unlocked path changes nothing and still
            // succeeds.
            if (on) s->locked.insert(p);
            else s->locked.erase(p);
            return dataResp();
        };
    };
    e.onCommand(695, lock(true));
    e.onCommand(696, lock(false));
    e.onCommand(697, [s](const ReqBlock&) {
        std::lock_guard g(s->m);
        Be out;
        // 256 bytes per path in sorted order; no locks give an empty reply.
        for (auto& p : s->locked) out.bytes(fixed(p, 256));
        return dataResp(out.b);
    });
}

// Takes no lock itself: the calls below each lock the mutex, which is not recursive, so holding it
// here would deadlock.
void FoldersModel::addSamples() {
    addFolder("//CNC_MEM/USER/PATH1/SUB/");
    addFile("//CNC_MEM/USER/PATH1/O0001", "O0001(ROUGH)\nG00X0Y0\nG01X50.F200\nM30\n", "(ROUGH)");
    addFile("//CNC_MEM/USER/PATH1/O0002", "O0002(FINISH)\nG00X0Y0\nG01X50.F80\nM30\n", "(FINISH)");
}

// Unlike command 181 this does not ask for a parent, and it resets an entry already at that path.
void FoldersModel::addFolder(const std::string& path) {
    std::lock_guard g(s_->m);
    s_->nodes[path] = {};
}

void FoldersModel::addFile(const std::string& path, const std::string& text, const std::string& comment,
                           uint32_t attr) {
    std::lock_guard g(s_->m);
    s_->nodes[path] = FolderNode{text, comment, attr};
}

bool FoldersModel::exists(const std::string& path) const {
    std::lock_guard g(s_->m);
    return s_->nodes.count(path) != 0;
}

std::optional<FolderNode> FoldersModel::node(const std::string& path) const {
    std::lock_guard g(s_->m);
    auto it = s_->nodes.find(path);
    if (it == s_->nodes.end()) return std::nullopt;
    // A copy, so it stays valid when a later request changes or removes the entry.
    return it->second;
}

std::vector<std::string> FoldersModel::paths() const {
    std::lock_guard g(s_->m);
    std::vector<std::string> out;
    for (auto& [k, n] : s_->nodes) out.push_back(k);
    return out;
}

std::string FoldersModel::currentFolder(int kind) const {
    std::lock_guard g(s_->m);
    auto it = s_->current.find(kind);
    return it == s_->current.end() ? std::string() : it->second;
}

std::string FoldersModel::mainProgram() const {
    std::lock_guard g(s_->m);
    return s_->mainProgram;
}

std::vector<std::string> FoldersModel::locked() const {
    std::lock_guard g(s_->m);
    return {s_->locked.begin(), s_->locked.end()};
}

int FoldersModel::condensed() const {
    std::lock_guard g(s_->m);
    return s_->condensed;
}

// Path of the last 184 request that was accepted; a refused one leaves it unchanged.
std::string FoldersModel::lastAttrPath() const {
    std::lock_guard g(s_->m);
    return s_->attrPath;
}

}  // namespace emu
