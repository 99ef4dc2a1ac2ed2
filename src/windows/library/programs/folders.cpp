// Data folders: drives, folders and files addressed by text paths; their listings, the current
// folder, the main program, the execution pointer, program lines, word search and locks.
//
// Every text the caller gives goes into a request field of fixed size (or, for the execution
// pointer, sent with its NUL); one that does not fit whole is refused with 5 before anything is
// sent, because a cut path names another entry: deleting or locking that one would be worse
// than failing. A null text is refused with 5, detail 2.
#include "programs/folders.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "core/bodies.h"
#include "core/frame.h"
#include "core/range_reader.h"
#include "core/traits.h"

using namespace core;

namespace {

constexpr int kPathField = 256;
// One byte less than the field, so a path of up to 255 characters still leaves room for its NUL.
constexpr int kTextMost = kPathField - 1;
constexpr int kNameField = 36;
// Serves both ways: the field that carries a drive name in a request, and the stride between names
// in the drive list's reply.
constexpr int kDriveField = 12;
constexpr int kLockEntry = 256;
// The word search sends three parts in one block, 16 + 244 + 34 = 294 bytes, so its path field is
// shorter than the usual 256.
constexpr int kSearchPathField = 244;
constexpr int kSearchWordField = 34;
constexpr int kSearchHead = 16;
constexpr int kProgInfoPathField = 244;
// What a line write may carry behind its path field within one request block.
constexpr int kLineTextMost = kRequestMaxData - kPathField;
// A text sent with its NUL keeps the request within the smallest body every controller takes.
constexpr int kTextSentMost = 1420;

}  // namespace

namespace programs {

// Writes the full 256 bytes whatever the length of the text, so the record behind `out` must have
// room for all of them.
void decodeFolderText(const BlockReader& b, int from, RecordWriter& out) {
    char text[kPathField] = {};
    b.bytes(from, text, kTextMost);   // past the data: zeros, and byte 255 stays the NUL
    const std::size_t n = strnlen(text, kTextMost);
    // The reply may carry other bytes behind the first NUL; they are cleared so that only the text
    // itself reaches the caller.
    std::memset(text + n, 0, sizeof text - n);
    out.bytes(0, text, sizeof text);
}

// Wire entry and record share their offsets: seven words at 0 to 12, two 32-bit values at 20 and
// 24, then 36 + 52 + 12 = 100 bytes of text from 28, which ends the entry at 128.
void decodeFolderEntry(const BlockReader& e, RecordWriter& out, std::int64_t at) {
    for (int k = 0; k < 7; ++k) out.i16(at + 2 * k, e.i16(2 * k));
    out.i32(at + 20, e.i32(20));
    out.i32(at + 24, e.i32(24));
    std::uint8_t texts[100];
    e.bytes(28, texts, sizeof texts);   // name[36], text[52], text2[12], as they came
    out.bytes(at + 28, texts, sizeof texts);
}

// The entry's leading number is 32 bits wide on the wire and 16 in the record; the name starts at
// byte 4 on both sides, so 4 + 36 gives the 40-byte entry.
void decodeSubfolder(const BlockReader& e, RecordWriter& out, std::int64_t at) {
    out.i16(at, static_cast<std::int16_t>(e.u32(0)));
    std::uint8_t name[36];
    e.bytes(4, name, sizeof name);
    out.bytes(at + 4, name, sizeof name);
}

void decodeDrives(const BlockReader& b, RecordWriter& out) {
    // Integer division drops a partial entry at the end: a reply of 30 bytes yields two drives and
    // ignores the last six bytes.
    const int n = std::min(b.size() / kDriveField, TELMA_PDF_DRIVE_MAX);
    out.i16(0, static_cast<std::int16_t>(n));
    for (int i = 0; i < n; ++i) {
        char name[kDriveField];
        b.bytes(kDriveField * i, name, kDriveField);
        // A name may fill all 12 bytes without a NUL; the bounded length is then 12 and nothing is
        // cleared behind it.
        const std::size_t len = strnlen(name, sizeof name);
        std::memset(name + len, 0, sizeof name - len);
        // The count word takes the first four bytes with its padding, so the third name (i = 2)
        // lands at 4 + 24 = 28.
        out.bytes(4 + std::int64_t(kDriveField) * i, name, sizeof name);
    }
}

// Entries have the same 256-byte layout on the wire and in the record and are copied as they came.
// The record gets no count here, so the number is returned for the caller to pass on.
int decodeLocks(const BlockReader& b, RecordWriter& out) {
    const int n = std::min(b.size() / kLockEntry, TELMA_PDF_LOCK_MAX);
    std::uint8_t entry[kLockEntry];
    for (int i = 0; i < n; ++i) {
        b.bytes(kLockEntry * i, entry, kLockEntry);
        out.bytes(std::int64_t(kLockEntry) * i, entry, kLockEntry);
    }
    return n;
}

void decodeFolderProgInfo(const BlockReader& b, RecordWriter& out) {
    for (int k = 0; k < 6; ++k) out.i16(2 * k, b.i16(2 * k));
    out.i32(12, b.i32(12));
    out.i32(16, b.i32(16));
    std::uint8_t text[52];
    b.bytes(20, text, sizeof text);
    out.bytes(20, text, sizeof text);
    // These 12 bytes change place, from offset 56 of the reply to 72 of the record, where they end
    // it at 84.
    b.bytes(56, text, 12);
    out.bytes(72, text, 12);
}

// A reply of "O1", LF, "M30", LF, "%" gives 8 bytes and 3 lines, because the closing "%" counts as
// a line end. A NUL is copied and counted as a byte but not as a line.
Lines decodeLines(const BlockReader& b, std::uint32_t room, RecordWriter& out) {
    Lines got;
    const std::uint32_t n = std::min(static_cast<std::uint32_t>(b.size()), room);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint8_t c = b.u8(static_cast<int>(i));
        out.u8(i, c);
        ++got.bytes;
        if (c == '\n' || c == '%') ++got.lines;
        // The test comes after the copy and the counting, so the character that ends the text is
        // part of the result.
        if (c == '%' || c == 0) break;
    }
    return got;
}

}  // namespace programs

namespace {

// The length of a caller's text that must fit `size` bytes with its NUL.
std::size_t fitting(const char* text, int size) {
    if (text == nullptr) throw ErrObj(5, 2, 0, 1);
    // At most `size` bytes are looked at, and finding no NUL among them gives n == size, which is
    // refused. For the 36-byte name field 35 characters pass and 36 do not.
    const std::size_t n = strnlen(text, static_cast<std::size_t>(size));
    if (n >= static_cast<std::size_t>(size)) throw ErrObj(5, 0, 0, 1);
    return n;
}

// One part of a request's data: a text in a zero-filled field of `size` bytes, or raw bytes.
struct Field {
    // Bytes the part takes up in the request; for a text it is also the bound that `fitting`
    // checks, NUL included.
    int size;
    const char* text;
    // When set, it decides the kind of the part: exactly `size` bytes are copied from it and
    // `text` is not looked at.
    const void* raw = nullptr;
};

// The first three arguments of the request; what a caller leaves out goes as 0.
struct Args {
    std::int32_t a1 = 0, a2 = 0, a3 = 0;
};

// Every field is checked before the block is built, and the block goes out only whole.
BlockReader folderRequest(Handle& r, PduBuffer& pdu, std::uint16_t command, const Args& a,
                          std::initializer_list<Field> fields) {
    int length = 0;
    for (const Field& f : fields) {
        // Called only for its throw; the length it returns is taken again when the text is copied.
        if (f.raw == nullptr) fitting(f.text, f.size);
        length += f.size;
    }
    RequestBlock block = cncRequest(r, command, a.a1, a.a2, a.a3, 0, 0, static_cast<std::uint16_t>(length));
    std::uint8_t* d = block.data();
    for (const Field& f : fields) {
        // The text is copied without its NUL, so this clearing supplies both the NUL and the
        // padding behind it.
        std::memset(d, 0, static_cast<std::size_t>(f.size));
        if (f.raw != nullptr) std::memcpy(d, f.raw, static_cast<std::size_t>(f.size));
        else std::memcpy(d, f.text, fitting(f.text, f.size));
        d += f.size;
    }
    requestOne(r, pdu, block);
    // The caller owns `pdu` and keeps it in scope for as long as it reads the reply through this
    // reader.
    return BlockReader(pdu.checkedBlock(0));
}

// The commands that take one path and answer nothing.
constexpr std::uint16_t kAdd = 181, kDelete = 182, kSelectMain = 186, kCondense = 187, kLock = 695, kUnlock = 696;

// The returned reader is dropped because there is nothing to read; the reply has still been
// through checkedBlock, so reaching the return means that check let it pass.
short pathOnly(Handle& r, std::uint16_t command, const char* path, Args a = {}) {
    PduBuffer pdu;
    folderRequest(r, pdu, command, a, {{kPathField, path}});
    return 0;
}

// The source path takes the first 256 bytes of the request and the target the second; swapping the
// two fields would reverse a copy or a move.
short twoPaths(Handle& r, std::uint16_t command, const char* source, const char* target) {
    PduBuffer pdu;
    folderRequest(r, pdu, command, {}, {{kPathField, source}, {kPathField, target}});
    return 0;
}

// A reply text into the caller's 256-byte path buffer.
short readFolderText(Handle& r, std::uint16_t command, std::int32_t a1, char* path) {
    require(path != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, command, a1));
    // The decoder fills the whole path field even for a short path, so the caller's buffer must be
    // of the full size.
    RecordWriter out(path, TELMA_PDF_PATH);
    programs::decodeFolderText(BlockReader(pdu.checkedBlock(0)), 0, out);
    return 0;
}

// The batched listings: batches of at most `batch` entries from the query's index, each
// asking for the query's folder; a 3 after the first batch, or a short batch, ends the list.
struct Listing {
    std::uint16_t command;
    std::uint32_t batch;
    // Size of one entry in the reply; the number of entries received is the reply's size divided
    // by it.
    int wireEntry;
    // Stride of the caller's array, which may differ from the wire size; `decode` bridges the two.
    int recordSize;
    bool withWords;   // arguments 3 and 4: the query's third and second words
    void (*decode)(const BlockReader&, RecordWriter&, std::int64_t);
};
// A full batch is 20 * 128 = 2560 bytes of entries here and 72 * 40 = 2880 for the sub-folders.
constexpr Listing kAllDir{179, 20, 128, sizeof(TelmaPdfEntry), true, &programs::decodeFolderEntry};
constexpr Listing kSubDir{178, 72, 40, sizeof(TelmaPdfSubdir), false, &programs::decodeSubfolder};
// Sizes the scratch entry in listFolder; a listing with a larger `wireEntry` must raise it, or the
// copy would run past that buffer.
constexpr int kLargestEntry = 128;

// Describes the whole listing to readRange through its fields and three callbacks: `request`
// builds a batch, `count` tells how many entries came back, `store` decodes them into the caller's
// records.
void listFolder(Handle& r, const Listing& L, short* count, const TelmaPdfQuery* q, void* records) {
    require(count != nullptr && q != nullptr && records != nullptr, 2);
    // Checked before the count is used for the writer's size and the last index, both of which
    // need at least one record.
    require(*count >= 1, 2);
    char path[kPathField] = {};
    // Copied once, up front, so a path that does not fit is refused before the first batch; the
    // zeros already in `path` terminate it.
    std::memcpy(path, q->path, fitting(q->path, sizeof q->path));
    const std::int32_t a3 = L.withWords ? q->word3 : 0, a4 = L.withWords ? q->word2 : 0;
    RecordWriter all(records, std::int64_t(*count) * L.recordSize);
    RangeRead range;
    range.record = all;
    range.itemBytes = L.recordSize;
    range.first = q->index;
    // The range is inclusive: index 10 with a count of 5 ends at 14.
    range.last = std::int64_t(q->index) + *count - 1;
    range.maxItems = static_cast<std::uint64_t>(*count);
    range.perRequest = L.batch;
    range.request = [&](PduBuffer& pdu, std::int64_t next, std::uint32_t n) {
        RequestBlock b = cncRequest(r, L.command, static_cast<std::int32_t>(next), static_cast<std::int32_t>(n), a3,
                                    a4, 0, kPathField);
        // The path goes into every batch's block, since each request names its folder anew and
        // differs only in start index and entry count.
        std::memcpy(b.data(), path, kPathField);
        pdu.appendBlock(b);
    };
    range.count = [&](const BlockReader& data) { return static_cast<std::uint32_t>(data.size() / L.wireEntry); };
    range.store = [&](const RangeReply& reply, std::uint32_t k, RecordWriter& items) {
        // An empty sub-folder batch still says so in the first word of its record.
        if (k == 0 && !L.withWords) all.i16(static_cast<std::int64_t>(reply.got) * L.recordSize, 0);
        std::uint8_t entry[kLargestEntry];
        for (std::uint32_t i = 0; i < k; ++i) {
            reply.data.bytes(static_cast<int>(i) * L.wireEntry, entry, L.wireEntry);
            // `items` is addressed from the start of the current batch, hence the plain `i`, while
            // `all` above needs `reply.got` to find the same record.
            L.decode(BlockReader(entry, L.wireEntry), items, std::int64_t(i) * L.recordSize);
        }
    };
    // The caller's count is replaced only after readRange has returned; when it throws, the count
    // stays as given although earlier batches may already have filled records.
    const RangeResult got = readRange(r, range);
    *count = static_cast<short>(got.got);
}

}  // namespace

short body::cnc_rdpdf_drive(Handle& r, TelmaPdfDrives* out) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 174));
    RecordWriter w(out, sizeof *out);
    programs::decodeDrives(BlockReader(pdu.checkedBlock(0)), w);
    return 0;
}

short body::cnc_rdpdf_inf(Handle& r, const char* drive, short kind, TelmaPdfInfo* out) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    // The drive's field is 12 bytes, so a name of at most 11 characters is accepted.
    const BlockReader b = folderRequest(r, pdu, 175, {widen(kind)}, {{kDriveField, drive}});
    for (int i = 0; i < 4; ++i) out->value[i] = b.u32(4 * i);
    return 0;
}

short body::cnc_rdpdf_curdir(Handle& r, short kind, char* path) { return readFolderText(r, 176, widen(kind), path); }

short body::cnc_wrpdf_curdir(Handle& r, short kind, const char* path) { return pathOnly(r, 177, path, {widen(kind)}); }

short body::cnc_rdpdf_subdir(Handle& r, short* count, const TelmaPdfQuery* query, TelmaPdfSubdir* out) {
    listFolder(r, kSubDir, count, query, out);
    return 0;
}

short body::cnc_rdpdf_alldir(Handle& r, short* count, const TelmaPdfQuery* query, TelmaPdfEntry* out) {
    listFolder(r, kAllDir, count, query, out);
    return 0;
}

short body::cnc_rdpdf_subdirn(Handle& r, const char* path, TelmaPdfCounts* out) {
    require(out != nullptr, 2);
    PduBuffer pdu;
    const BlockReader b = folderRequest(r, pdu, 180, {}, {{kPathField, path}});
    // Both counts arrive as 32-bit numbers and are narrowed to the record's 16-bit fields.
    out->count[0] = static_cast<std::int16_t>(b.u32(0));
    out->count[1] = static_cast<std::int16_t>(b.u32(4));
    return 0;
}

short body::cnc_pdf_add(Handle& r, const char* path) { return pathOnly(r, kAdd, path); }
short body::cnc_pdf_del(Handle& r, const char* path) { return pathOnly(r, kDelete, path); }
short body::cnc_pdf_slctmain(Handle& r, const char* path) { return pathOnly(r, kSelectMain, path); }
short body::cnc_pdf_cond(Handle& r, const char* path) { return pathOnly(r, kCondense, path); }
short body::cnc_setpdf_pglock(Handle& r, const char* path) { return pathOnly(r, kLock, path); }
short body::cnc_resetpdf_pglock(Handle& r, const char* path) { return pathOnly(r, kUnlock, path); }
// The first argument is a fixed 1 and the caller's type goes second, unlike the other calls here
// that send their type or kind first.
short body::cnc_pdf_delall(Handle& r, short type, const char* path) { return pathOnly(r, 243, path, {1, widen(type)}); }
short body::cnc_pdf_delline(Handle& r, const char* path, long line, long count) {
    return pathOnly(r, 242, path, {low32(line), low32(count)});
}
short body::cnc_pdf_copy(Handle& r, const char* source, const char* target) { return twoPaths(r, 392, source, target); }
short body::cnc_pdf_move(Handle& r, const char* source, const char* target) { return twoPaths(r, 393, source, target); }

short body::cnc_pdf_rename(Handle& r, const char* path, const char* name) {
    PduBuffer pdu;
    // The new name has a field of its own of 36 bytes behind the path, so it is limited to 35
    // characters while the path may have 255.
    folderRequest(r, pdu, 183, {}, {{kPathField, path}, {kNameField, name}});
    return 0;
}

short body::cnc_wrpdf_attr(Handle& r, const char* path, const TelmaPdfAttr* attr) {
    require(attr != nullptr, 2);
    return pathOnly(r, 184, path, {static_cast<std::int32_t>(attr->value[0]), static_cast<std::int32_t>(attr->value[1])});
}

short body::cnc_pdf_rdmain(Handle& r, char* path) { return readFolderText(r, 185, 0, path); }

short body::cnc_rdpdf_line(Handle& r, const char* path, long line, char* buffer, std::uint32_t* lines,
                           std::uint32_t* length) {
    // `lines` and `length` work both ways: on entry the number of lines asked for and the room in
    // `buffer`, on return the line ends and bytes copied. No NUL is added, so the caller must go
    // by `length`.
    require(buffer != nullptr && lines != nullptr && length != nullptr, 2);
    PduBuffer pdu;
    const BlockReader b =
        folderRequest(r, pdu, 240, {low32(line), static_cast<std::int32_t>(*lines)}, {{kPathField, path}});
    RecordWriter out(buffer, *length);
    const programs::Lines got = programs::decodeLines(b, *length, out);
    *length = got.bytes;
    *lines = got.lines;
    return 0;
}

short body::cnc_rdpdf_line2(Handle& r, const char* name, long line, char* buffer, std::uint32_t* first,
                            std::uint32_t* length) {
    require(buffer != nullptr && first != nullptr && length != nullptr, 2);
    PduBuffer pdu;
    const BlockReader b = folderRequest(
        r, pdu, 694, {low32(line), static_cast<std::int32_t>(*first), static_cast<std::int32_t>(*length)},
        {{kPathField, name}});
    // The text behind the first line's number, never more than the caller's length.
    const std::uint32_t n = std::min(static_cast<std::uint32_t>(std::max(b.size() - 4, 0)), *length);
    // The text starts behind the 4-byte number: a reply of 104 bytes with a caller's length of 50
    // delivers 50 of its 100 characters. The difference is held at 0 before the cast to unsigned,
    // as a reply under four bytes would otherwise turn into a huge length.
    b.bytes(4, buffer, static_cast<int>(n));
    *first = b.u32(0);
    *length = n;
    return 0;
}

short body::cnc_wrpdf_line(Handle& r, const char* path, long line, const char* text, long length) {
    const std::int32_t n = low32(length);
    require(n >= 0, 2);
    // Together with the 256-byte path field the text must fit one block; longer text is refused,
    // not split.
    require(n <= kLineTextMost, 5);
    if (n > 0 && text == nullptr) throw ErrObj(5, 2, 0, 1);
    PduBuffer pdu;
    // The text goes as raw bytes, without NUL or padding, so the request is 256 + n bytes long.
    // The empty literal keeps `raw` non-null when n is 0; a null there would make folderRequest
    // take the part for a text and refuse it.
    folderRequest(r, pdu, 241, {low32(line)}, {{kPathField, path}, {n, nullptr, n > 0 ? text : ""}});
    return 0;
}

short body::cnc_pdf_rdactpt(Handle& r, char* path, long* block) {
    require(path != nullptr && block != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 442));
    const BlockReader b(pdu.checkedBlock(0));
    // The block number leads the reply and the path follows from byte 4.
    putLong(block, b.i32(0));
    RecordWriter out(path, TELMA_PDF_PATH);
    programs::decodeFolderText(b, 4, out);
    return 0;
}

short body::cnc_pdf_wractpt(Handle& r, const char* path, short type, long* block) {
    require(block != nullptr, 2);
    // The field is made exactly as long as the text and its NUL: a path of 10 characters sends 11
    // bytes. The check inside folderRequest then passes, since 10 is below 11.
    const int sent = static_cast<int>(fitting(path, kTextSentMost)) + 1;
    PduBuffer pdu;
    const BlockReader b = folderRequest(r, pdu, 443, {widen(type), low32(*block)}, {{sent, path}});
    // The caller's block is overwritten with the reply's number whatever the type or the block
    // sent.
    putLong(block, b.i32(0));
    return 0;
}

short body::cnc_pdf_searchword(Handle& r, const char* path, long from, short s1, short s2, long to,
                               const char* word) {
    // Needed before the head is built, because the word's length goes into it; it also refuses a
    // word of more than 33 characters first.
    const std::size_t wordLength = fitting(word, kSearchWordField);
    std::uint8_t head[kSearchHead];
    putBe32(head, static_cast<std::uint32_t>(low32(from)));
    putBe16(head + 4, static_cast<std::uint16_t>(s1));
    putBe16(head + 6, static_cast<std::uint16_t>(s2));
    putBe32(head + 8, static_cast<std::uint32_t>(low32(to)));
    // Last of the head's values: offsets 0, 4, 6, 8 and 12 fill its 16 bytes without a gap. The
    // length excludes the NUL that the word's field carries.
    putBe32(head + 12, static_cast<std::uint32_t>(wordLength));
    PduBuffer pdu;
    folderRequest(r, pdu, 463, {}, {{kSearchHead, nullptr, head}, {kSearchPathField, path}, {kSearchWordField, word}});
    // Nothing of the reply is handed back here; cnc_pdf_searchresult asks for a result with a
    // command of its own.
    return 0;
}

short body::cnc_pdf_searchresult(Handle& r, long* result) {
    require(result != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 464));
    putLong(result, BlockReader(pdu.checkedBlock(0)).i32(0));
    return 0;
}

short body::cnc_rdpdf_prginf(Handle& r, const TelmaPdfProgQuery* query, TelmaPdfProgInfo* out) {
    require(query != nullptr && out != nullptr, 2);
    PduBuffer pdu;
    // The second argument is the inverse of `word2`: 0 sends 1, and any other value sends 0.
    const BlockReader b = folderRequest(r, pdu, 689, {widen(query->word1), query->word2 == 0 ? 1 : 0},
                                        {{kProgInfoPathField, query->path}});
    RecordWriter w(out, sizeof *out);
    programs::decodeFolderProgInfo(b, w);
    return 0;
}

short body::cnc_rdpdf_pglockstat(Handle& r, long* count, TelmaPdfLocks* out) {
    require(count != nullptr && out != nullptr, 2);
    PduBuffer pdu;
    requestOne(r, pdu, cncRequest(r, 697));
    RecordWriter w(out, sizeof *out);
    // `count` is output only: it receives the number of entries stored, capped by decodeLocks at
    // what the record holds.
    putLong(count, programs::decodeLocks(BlockReader(pdu.checkedBlock(0)), w));
    return 0;
}
