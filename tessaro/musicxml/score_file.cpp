/*
 * Reads and writes MusicXML score files, plain or compressed. Reading tells a compressed file by
 * its zip signature, opens it with libzip through the Zip() function table, and finds the score
 * through META-INF/container.xml or else the only top-level .xml or .musicxml member. It keeps
 * both the score's XML and the whole archive's bytes in the ScoreFile. Writing a compressed file
 * goes through EncodeArchive, which reopens the kept archive and replaces only the score member,
 * or builds a fresh archive when the input was plain. Each size read is checked against a byte
 * limit, whether it is a file's total, a member's claimed size or its inflated bytes.
 */
#include "tessaro/musicxml/score_file.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <pugixml.hpp>

#include "tessaro/musicxml/zip_library.h"

namespace tessaro::musicxml {

namespace {

// The first is written as the mimetype member of a fresh archive; the second is the rootfile media
// type preferred in container.xml and written into a fresh one.
constexpr const char* kMimeType = "application/vnd.recordare.musicxml";
constexpr const char* kScoreMediaType = "application/vnd.recordare.musicxml+xml";

// Bytes go through unsigned char so that values above 127 reach tolower as non-negative ints;
// names then compare without regard to case, so "Score.MXL" ends in ".mxl".
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The size test comes first so that the compare offset cannot underflow when the suffix is longer
// than the string.
bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Discarding closes the archive without writing it, so an archive dropped on an error path leaves
// nothing behind; EncodeArchive releases the handle once zip_close has succeeded.
struct ZipCloser {
    void operator()(zip_t* z) const {
        if (z) Zip().zip_discard(z);
    }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

// An archive member's bytes, read to its end so that libzip checks its
// checksum, and never more than `limit` of them whatever its header claims.
std::string ReadMember(zip_t* archive, zip_uint64_t index, const std::string& path, std::uint64_t limit) {
    const ZipLibrary& lib = Zip();
    zip_stat_t st;
    lib.zip_stat_init(&st);
    if (lib.zip_stat_index(archive, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        throw FileError(path + ": cannot read the archive member: " + lib.zip_strerror(archive));
    // A member without a name is named by its index, as "#3".
    const std::string member = st.name ? st.name : "#" + std::to_string(index);
    // The directory's claimed size is refused before any byte is inflated.
    if (st.size > limit)
        throw FileError(path + ": the archive member " + member + " claims " + std::to_string(st.size) +
                        " bytes, more than the " + std::to_string(limit) + " a score may take");
    zip_file_t* file = lib.zip_fopen_index(archive, index, 0);
    if (!file) throw FileError(path + ": cannot open the archive member " + member + ": " + lib.zip_strerror(archive));
    std::string data;
    char chunk[1 << 16];
    for (;;) {
        const zip_int64_t n = lib.zip_fread(file, chunk, sizeof chunk);
        // A negative count is a read error, such as a checksum mismatch found at the member's end;
        // the file is closed here because nothing else owns it.
        if (n < 0) {
            const std::string why = lib.zip_error_strerror(lib.zip_file_get_error(file));
            lib.zip_fclose(file);
            throw FileError(path + ": the compressed score is damaged (" + member + ": " + why + ")");
        }
        if (n == 0) break;
        // The running total is checked before appending, so `data` never grows past `limit` even
        // when the header understates the size.
        if (data.size() + static_cast<std::uint64_t>(n) > limit) {
            lib.zip_fclose(file);
            throw FileError(path + ": the archive member " + member + " inflates to more than the " +
                            std::to_string(limit) + " bytes a score may take");
        }
        data.append(chunk, static_cast<std::size_t>(n));
    }
    lib.zip_fclose(file);
    // A member that inflates to a different size than its directory entry states is reported as
    // damaged, even though each read succeeded.
    if (data.size() != st.size)
        throw FileError(path + ": the compressed score is damaged (" + member + " holds " + std::to_string(data.size()) +
                        " bytes, its directory says " + std::to_string(st.size) + ")");
    return data;
}

// The score named by META-INF/container.xml, or failing that the only
// MusicXML file at the archive's top level.
std::string FindRootPath(zip_t* archive, const std::string& path, std::uint64_t limit) {
    const ZipLibrary& lib = Zip();
    zip_int64_t container = lib.zip_name_locate(archive, "META-INF/container.xml", 0);
    if (container >= 0) {
        std::string text = ReadMember(archive, static_cast<zip_uint64_t>(container), path, limit);
        pugi::xml_document doc;
        if (!doc.load_buffer(text.data(), text.size()))
            throw FileError(path + ": META-INF/container.xml in the archive is not well-formed XML");
        std::string fallback;
        // Rootfiles are matched by local name, so a container that uses a namespace is read as
        // well.
        for (pugi::xpath_node n : doc.select_nodes("//*[local-name()='rootfile']")) {
            std::string full = n.node().attribute("full-path").value();
            std::string type = n.node().attribute("media-type").value();
            if (full.empty()) continue;
            // The first rootfile that is untyped or carries the score media type wins. For
            // rootfiles [a.pdf of another type, b.musicxml untyped], a.pdf becomes the fallback
            // and b.musicxml is returned.
            if (type.empty() || type == kScoreMediaType) return full;
            if (fallback.empty()) fallback = full;
        }
        if (!fallback.empty()) return fallback;
        throw FileError(path + ": META-INF/container.xml names no score");
    }
    // Without a container, only top-level members count (names with '/' are skipped), with either
    // extension in any case; two candidates are ambiguous and are refused.
    std::string found;
    zip_int64_t count = lib.zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = lib.zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
        if (!name) continue;
        std::string n = name;
        std::string lower = Lower(n);
        if (n.find('/') != std::string::npos) continue;
        if (EndsWith(lower, ".xml") || EndsWith(lower, ".musicxml")) {
            if (!found.empty()) throw FileError(path + ": the archive has no META-INF/container.xml and several scores");
            found = n;
        }
    }
    if (found.empty()) throw FileError(path + ": the archive holds no MusicXML score (no META-INF/container.xml)");
    return found;
}

// Members written into a fresh archive carry this time rather than the
// clock's, so the same score always compresses to the same bytes.
constexpr time_t kFreshMemberTime = 946684800;  // 2000-01-01

// Once zip_file_add succeeds the archive owns `src`, which is freed here only on failure. The
// buffer is not copied, so `data` must outlive the archive's close. ZIP_FL_OVERWRITE makes an
// existing member of the same name take the new bytes, which is how a score is replaced in place.
void AddBuffer(zip_t* archive, const char* name, const std::string& data, bool stored, time_t mtime,
               const std::string& target) {
    const ZipLibrary& lib = Zip();
    zip_source_t* src = lib.zip_source_buffer(archive, data.data(), data.size(), 0);
    if (!src) throw FileError(target + ": cannot build the archive: " + lib.zip_strerror(archive));
    zip_int64_t index = lib.zip_file_add(archive, name, src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
        lib.zip_source_free(src);
        throw FileError(target + ": cannot build the archive: " + lib.zip_strerror(archive));
    }
    const auto at = static_cast<zip_uint64_t>(index);
    if (stored) lib.zip_set_file_compression(archive, at, ZIP_CM_STORE, 0);
    lib.zip_file_set_mtime(archive, at, mtime, 0);
}

// Frees the buffer source; together with zip_source_keep it lets the source outlive the archive's
// close so that the written bytes can be read back.
struct SourceCloser {
    void operator()(zip_source_t* s) const {
        if (s) Zip().zip_source_free(s);
    }
};

// The archive a compressed output holds: the input's archive with its score
// replaced (every other member, images and other views, as it was), or a
// fresh archive with a container naming the score.
std::string EncodeArchive(const std::string& xml, const ScoreFile& original, const std::string& target) {
    const ZipLibrary& lib = Zip();
    zip_error_t error;
    lib.zip_error_init(&error);
    // A compressed input starts from its own archive bytes. A plain input starts from an empty
    // buffer that is opened with ZIP_TRUNCATE.
    std::unique_ptr<zip_source_t, SourceCloser> buffer(
        original.compressed ? lib.zip_source_buffer_create(original.archive.data(), original.archive.size(), 0, &error)
                            : lib.zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!buffer) throw FileError(target + ": cannot build the archive: " + lib.zip_error_strerror(&error));
    lib.zip_source_keep(buffer.get());  // the archive's close must leave the written bytes to read back
    ZipHandle archive(lib.zip_open_from_source(buffer.get(), original.compressed ? 0 : ZIP_TRUNCATE, &error));
    if (!archive) {
        lib.zip_source_free(buffer.get());  // undoes the keep
        throw FileError(target + ": cannot build the archive: " + lib.zip_error_strerror(&error));
    }
    // The buffers added are read only when the archive closes.
    const std::string scoreName = "score.musicxml";
    const std::string container = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<container>\n  <rootfiles>\n") +
                                  "    <rootfile full-path=\"" + scoreName + "\" media-type=\"" + kScoreMediaType +
                                  "\"/>\n  </rootfiles>\n</container>\n";
    const std::string mime = kMimeType;
    // The replaced score keeps its recorded mtime when the archive gives one, so only the score's
    // bytes differ from the input archive; otherwise it gets the fixed time.
    if (original.compressed) {
        zip_stat_t st;
        lib.zip_stat_init(&st);
        time_t mtime = kFreshMemberTime;
        if (lib.zip_stat(archive.get(), original.rootPath.c_str(), 0, &st) == 0 && (st.valid & ZIP_STAT_MTIME)) mtime = st.mtime;
        AddBuffer(archive.get(), original.rootPath.c_str(), xml, false, mtime, target);
    } else {
        // The mimetype member is added first and stored uncompressed, ahead of the container and
        // the score.
        AddBuffer(archive.get(), "mimetype", mime, true, kFreshMemberTime, target);
        AddBuffer(archive.get(), "META-INF/container.xml", container, false, kFreshMemberTime, target);
        AddBuffer(archive.get(), scoreName.c_str(), xml, false, kFreshMemberTime, target);
    }
    // zip_close writes the archive into the kept buffer source and frees the handle, so release
    // stops ZipCloser from discarding a freed pointer.
    if (lib.zip_close(archive.get()) != 0) throw FileError(target + ": cannot build the archive: " + lib.zip_strerror(archive.get()));
    archive.release();  // closed

    // The written archive is read back by stat, open and a single read of its whole size. An empty
    // result skips the read, and a short read is refused.
    zip_stat_t st;
    lib.zip_stat_init(&st);
    if (lib.zip_source_stat(buffer.get(), &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || lib.zip_source_open(buffer.get()) != 0)
        throw FileError(target + ": cannot read back the archive built");
    std::string bytes(static_cast<std::size_t>(st.size), '\0');
    const zip_int64_t n = bytes.empty() ? 0 : lib.zip_source_read(buffer.get(), bytes.data(), st.size);
    lib.zip_source_close(buffer.get());
    if (n < 0 || static_cast<zip_uint64_t>(n) != st.size) throw FileError(target + ": cannot read back the archive built");
    return bytes;
}

}  // namespace

// The test is case-insensitive: "Song.MXL" counts as compressed.
bool IsCompressedName(const std::string& path) { return EndsWith(Lower(path), ".mxl"); }

// The same kMaxScoreBytes limit bounds the file as read and each archive member inflated from it.
ScoreFile ReadScoreFile(const std::string& path) { return ReadScoreBytes(path, ReadRegularFile(path, kMaxScoreBytes)); }

ScoreFile ReadScoreBytes(const std::string& path, std::string bytes, std::uint64_t limit) {
    if (bytes.size() > limit)
        throw FileError(path + ": " + std::to_string(bytes.size()) + " bytes, more than the " + std::to_string(limit) +
                        " a score may take");
    ScoreFile file;
    file.path = path;
    // Compression is judged by the zip local header signature, not by the name, so a .musicxml
    // file that holds an archive is read as compressed.
    if (bytes.size() >= 4 && bytes.compare(0, 4, "PK\x03\x04") == 0) {
        file.compressed = true;
        const ZipLibrary& lib = Zip();
        zip_error_t error;
        lib.zip_error_init(&error);
        zip_source_t* src = lib.zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
        if (!src) throw FileError(path + ": cannot read the archive: " + lib.zip_error_strerror(&error));
        // ZIP_CHECKCONS asks libzip to check the archive's consistency on open; a failed open
        // leaves `src` for this code to free.
        ZipHandle archive(lib.zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error));
        if (!archive) {
            lib.zip_source_free(src);
            std::string message = lib.zip_error_strerror(&error);
            lib.zip_error_fini(&error);
            throw FileError(path + ": not a readable compressed MusicXML file: " + message);
        }
        lib.zip_error_fini(&error);
        file.rootPath = FindRootPath(archive.get(), path, limit);
        zip_int64_t index = lib.zip_name_locate(archive.get(), file.rootPath.c_str(), 0);
        if (index < 0) throw FileError(path + ": the archive lacks its score " + file.rootPath);
        file.xml = ReadMember(archive.get(), static_cast<zip_uint64_t>(index), path, limit);
        // The archive is closed before `bytes` is moved away, since its source reads from that
        // string's storage.
        archive.reset();
        file.archive = std::move(bytes);
    } else {
        // For a plain file the bytes are the XML as they are; `archive` and `rootPath` stay empty.
        file.xml = std::move(bytes);
    }
    return file;
}

// The flag, not the target's name, decides the form; plain output is the XML unchanged.
std::string EncodeScoreFile(const std::string& xml, const ScoreFile& original, bool compressed,
                            const std::string& target) {
    return compressed ? EncodeArchive(xml, original, target) : xml;
}

// The total size is reserved first, so the pieces are joined with one allocation.
std::string JoinPieces(const std::vector<std::string_view>& pieces) {
    std::size_t size = 0;
    for (std::string_view piece : pieces) size += piece.size();
    std::string whole;
    whole.reserve(size);
    for (std::string_view piece : pieces) whole += piece;
    return whole;
}

// The target's name decides the form. A .mxl path gets an archive, a fresh one when the input was
// plain. Any other path gets bare XML, and no other members of a compressed input are written.
void WriteScoreFile(const std::string& path, const std::vector<std::string_view>& xml, const ScoreFile& original) {
    // A plain score is written from its pieces as they are, without a copy.
    if (!IsCompressedName(path)) return WriteFileReplacing(path, xml);
    WriteFileReplacing(path, EncodeArchive(JoinPieces(xml), original, path));
}

}  // namespace tessaro::musicxml
