/*
 * Rewrites one entry's stretch of score text in place. RewriteEntry wraps the span in a made-up
 * <entry> root and parses it without converting escapes or line ends. It binds each host note to a
 * <note> child by its index and, when pitches are given, lets WriteEntry reconcile the elements
 * with them: it keeps equal pitches, re-pitches the rest in order, adds chord notes or removes
 * surplus ones, or turns the entry into or out of a rest. The tree is then printed back child by
 * child, without the root, giving the new text, the offsets of its first and last <note> and each
 * note's new index. The insertion helpers place children in the format's element order and copy
 * the neighbouring indentation.
 */
#include "tessaro/musicxml/entry_writing.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <pugixml.hpp>

#include "tessaro/musicxml/note_types.h"
#include "tessaro/musicxml/score.h"
#include "tessaro/musicxml/well_formed.h"

namespace tessaro::musicxml {

namespace {

// Indexed by a written step, so step 0 gives C and step 6 gives B.
constexpr char kStepLetters[] = "CDEFGAB";

// A <note> element with the host pitch it carries; `node` stays empty for a chord note that
// AddChordNote has yet to create.
struct NoteRef {
    pugi::xml_node node;
    int16_t displacement = 0;
    int16_t raiseLower = 0;
};

// Only elements match, so comments or text nodes never count as a named child.
bool Named(pugi::xml_node n, const char* name) { return n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0; }

// ---- small DOM helpers -----------------------------------------------------

bool IsWhitespace(pugi::xml_node n) {
    // A missing node (pugixml's null node) is not text, so callers may pass a node with no
    // previous sibling.
    if (n.type() != pugi::node_pcdata) return false;
    for (const char* p = n.value(); *p; ++p)
        if (!std::isspace(static_cast<unsigned char>(*p))) return false;
    return true;
}

// Children of <note> in the order the format requires them.
int NoteChildRank(const char* name) {
    // <pitch>, <unpitched> and <rest> share a rank because a note holds only one of them; an
    // unknown name ranks 100, after every known one.
    static const std::pair<const char*, int> kOrder[] = {
        {"grace", 0},      {"cue", 1},          {"chord", 2},       {"pitch", 3},
        {"unpitched", 3},  {"rest", 3},         {"duration", 4},    {"tie", 5},
        {"instrument", 6}, {"footnote", 7},     {"level", 8},       {"voice", 9},
        {"type", 10},      {"dot", 11},         {"accidental", 12}, {"time-modification", 13},
        {"stem", 14},      {"notehead", 15},    {"notehead-text", 16}, {"staff", 17},
        {"beam", 18},      {"notations", 19},   {"lyric", 20},      {"play", 21},
        {"listen", 22}};
    for (const auto& [n, rank] : kOrder)
        if (std::strcmp(n, name) == 0) return rank;
    return 100;
}

// Removes a node together with the indentation in front of it.
void RemoveWithIndent(pugi::xml_node n) {
    pugi::xml_node parent = n.parent();
    // Taken before removal; the whitespace goes too, so no empty indented line is left behind.
    pugi::xml_node before = n.previous_sibling();
    if (IsWhitespace(before)) parent.remove_child(before);
    parent.remove_child(n);
}

void RemoveChildren(pugi::xml_node parent, const char* name) {
    for (pugi::xml_node c = parent.child(name); c;) {
        // Fetched before `c` is removed, since a removed node can no longer be walked from.
        pugi::xml_node next = c.next_sibling(name);
        RemoveWithIndent(c);
        c = next;
    }
}

// Inserts `proto` (a copy) or a new element `name` after `prev`, indented like `prev`.
pugi::xml_node InsertAfter(pugi::xml_node parent, pugi::xml_node prev, const char* name, pugi::xml_node proto = {}) {
    pugi::xml_node el = proto ? parent.insert_copy_after(proto, prev) : parent.insert_child_after(name, prev);
    // The whitespace before `prev` is copied between `prev` and the new element, giving it a line
    // and indentation of its own.
    pugi::xml_node indent = prev.previous_sibling();
    if (IsWhitespace(indent)) parent.insert_copy_before(indent, el);
    return el;
}

pugi::xml_node InsertBefore(pugi::xml_node parent, pugi::xml_node next, const char* name, pugi::xml_node proto = {}) {
    pugi::xml_node el = proto ? parent.insert_copy_before(proto, next) : parent.insert_child_before(name, next);
    // After the insert, the element's previous sibling is `next`'s old indentation; a copy of it
    // goes before `next`, so both sit on their own lines.
    pugi::xml_node indent = el.previous_sibling();
    if (IsWhitespace(indent)) parent.insert_copy_before(indent, next);
    return el;
}

// Inserts a child of <note> at its place in the element order.
pugi::xml_node InsertNoteChild(pugi::xml_node note, const char* name, pugi::xml_node proto = {}) {
    // An existing child of equal rank keeps its place ahead of the new one, so a second <dot>
    // follows the first. For example, an <accidental> (12) goes before <stem> (14) and after
    // <type> (10).
    int rank = NoteChildRank(name);
    pugi::xml_node last;
    for (pugi::xml_node c = note.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        if (NoteChildRank(c.name()) > rank) return InsertBefore(note, c, name, proto);
        last = c;
    }
    if (last) return InsertAfter(note, last, name, proto);
    // A note with no element children gets the new one appended, with no indentation added.
    return proto ? note.append_copy(proto) : note.append_child(name);
}

// Indents the children of a new element one step deeper than the element,
// the step being the one between the element and its parent.
void IndentChildren(pugi::xml_node element) {
    // For example, a <pitch> indented "\n      " under a <note> indented "\n    " gives its
    // children "\n        " and puts "\n      " before its end tag.
    pugi::xml_node own = element.previous_sibling();
    pugi::xml_node parentIndent = element.parent().previous_sibling();
    if (!IsWhitespace(own) || !IsWhitespace(parentIndent)) return;
    std::string inner = own.value(), outer = parentIndent.value();
    // Gives up unless the element's indentation extends its parent's, which leaves the children
    // unindented.
    if (inner.size() <= outer.size() || inner.compare(0, outer.size(), outer) != 0) return;
    std::string deeper = inner + inner.substr(outer.size());
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) element.insert_child_before(pugi::node_pcdata, c).set_value(deeper.c_str());
    element.append_child(pugi::node_pcdata).set_value(inner.c_str());
}

void SetChildText(pugi::xml_node parent, const char* name, const std::string& text) {
    pugi::xml_node c = parent.child(name);
    // A missing child is appended at the end, with no indentation.
    if (!c) c = parent.append_child(name);
    c.text().set(text.c_str());
}

// ---- keys ------------------------------------------------------------------

const char* AccidentalFor(int alter) {
    // Any other alter gives null, which WritePitch treats as nothing to show, removing any
    // accidental the note had.
    switch (alter) {
        case -2: return "flat-flat";
        case -1: return "flat";
        case 0: return "natural";
        case 1: return "sharp";
        case 2: return "double-sharp";
        default: return nullptr;
    }
}

// ---- writing -----------------------------------------------------------------

void RemoveTies(pugi::xml_node note) {
    RemoveChildren(note, "tie");
    for (pugi::xml_node notations = note.child("notations"); notations;) {
        pugi::xml_node next = notations.next_sibling("notations");
        // Only <tied> marks go; <notations> left with no element child is removed whole.
        RemoveChildren(notations, "tied");
        if (!notations.find_child([](pugi::xml_node c) { return c.type() == pugi::node_element; }))
            RemoveWithIndent(notations);
        notations = next;
    }
}

// Writes a host pitch into a note as its staff writes it (transposed,
// spelled in the written key), replacing a rest or a pitch it had, and keeps
// its accidental in step: shown where the pitch departs from the written key.
void WritePitch(pugi::xml_node note, const NoteSpelling& spelling, const NoteRef& ref) {
    const SpelledPitch written = spelling.Written(ref.displacement, ref.raiseLower);
    const int step = written.step, octave = written.octave, alter = written.alter;
    const KeyContext& key = spelling.writtenKey;
    pugi::xml_node unpitched = note.child("unpitched");
    // <display-step> cannot carry an alteration, so an altered pitch replaces the <unpitched> with
    // a <pitch>.
    if (unpitched && alter == 0) {
        SetChildText(unpitched, "display-step", std::string(1, kStepLetters[step]));
        SetChildText(unpitched, "display-octave", std::to_string(octave));
    } else {
        pugi::xml_node pitch = note.child("pitch");
        if (!pitch) {
            pugi::xml_node old = unpitched ? unpitched : note.child("rest");
            // The new <pitch> takes the old element's position, which shares its rank; with
            // neither present it goes in element order.
            pitch = old ? note.insert_child_before("pitch", old) : InsertNoteChild(note, "pitch");
            if (old) note.remove_child(old);
            pitch.append_child("step");
            pitch.append_child("octave");
            IndentChildren(pitch);
        }
        pugi::xml_node stepNode = pitch.child("step");
        pugi::xml_node octaveNode = pitch.child("octave");
        // A <pitch> lacking <step> or <octave> is rebuilt from scratch, dropping anything else it
        // held.
        if (!stepNode || !octaveNode) {
            pitch.remove_children();
            stepNode = pitch.append_child("step");
            octaveNode = pitch.append_child("octave");
        }
        stepNode.text().set(std::string(1, kStepLetters[step]).c_str());
        octaveNode.text().set(std::to_string(octave).c_str());
        pugi::xml_node alterNode = pitch.child("alter");
        if (alter == 0) {
            if (alterNode) RemoveWithIndent(alterNode);
        } else {
            // Put before <octave> so that the order step, alter, octave holds.
            if (!alterNode) alterNode = InsertBefore(pitch, octaveNode, "alter");
            alterNode.text().set(std::to_string(alter).c_str());
        }
    }
    pugi::xml_node accidental = note.child("accidental");
    const char* text = AccidentalFor(alter);
    // For example, in a key with F sharp, a written F natural (alter 0 against 1) gets "natural",
    // and a written F sharp gets no accidental.
    if (alter != key.alteration[step] && text) {
        if (!accidental) accidental = InsertNoteChild(note, "accidental");
        accidental.text().set(text);
    } else if (accidental) {
        RemoveWithIndent(accidental);
    }
}

// The parts of a note that are its own and not its chord's.
void TakeNoteIdentity(pugi::xml_node head, pugi::xml_node from) {
    // The head keeps its place, duration, voice and beams, and takes over the pitch, ties,
    // accidentals, noteheads and <tied> marks of `from`.
    RemoveTies(head);
    for (const char* name : {"accidental", "notehead", "notehead-text"}) RemoveChildren(head, name);
    for (const char* name : {"pitch", "unpitched"}) {
        if (pugi::xml_node source = from.child(name)) {
            pugi::xml_node target = head.child("pitch") ? head.child("pitch") : head.child("unpitched");
            // A head that holds neither <pitch> nor <unpitched> gets no pitch element here.
            if (target) {
                head.insert_copy_before(source, target);
                head.remove_child(target);
            }
        }
    }
    for (const char* name : {"tie", "accidental", "notehead", "notehead-text"})
        for (pugi::xml_node c : from.children(name)) InsertNoteChild(head, name, c);
    for (pugi::xml_node notations : from.children("notations"))
        for (pugi::xml_node tied : notations.children("tied")) {
            pugi::xml_node target = head.child("notations");
            if (!target) target = InsertNoteChild(head, "notations");
            target.append_copy(tied);
        }
}

// Placement belongs to the note copied from; so does a unique id (an
// <instrument>'s id names the sounding instrument and stays).
void StripPlacement(pugi::xml_node node) {
    // Only the attributes of the node itself are stripped, not those of its descendants.
    for (const char* name : {"default-x", "default-y", "relative-x", "relative-y"}) node.remove_attribute(name);
    if (!Named(node, "instrument")) node.remove_attribute("id");
}

// A new chord note made from the entry's head: its duration, type, dots,
// voice, staff, stem and tuplet ratio, nothing that belongs to the head alone.
pugi::xml_node AddChordNote(pugi::xml_node head, pugi::xml_node after, const NoteSpelling& spelling, const NoteRef& pitch) {
    // Everything outside this list (ties, beams, notations, lyrics, accidentals, noteheads) is
    // dropped; the copied <pitch> is overwritten by WritePitch below.
    static const char* const kKeep[] = {"cue", "pitch", "unpitched", "duration", "instrument", "voice", "type", "dot",
                                        "time-modification", "stem", "staff"};
    static const char* const kKeepAttributes[] = {"print-object", "print-dot", "print-spacing", "print-leger",
                                                  "dynamics", "end-dynamics", "attack", "release", "pizzicato", "time-only"};
    // The copy of the whole head goes right after `after`, on a line of its own.
    pugi::xml_node note = InsertAfter(after.parent(), after, "note", head);
    for (pugi::xml_attribute a = note.first_attribute(); a;) {
        pugi::xml_attribute next = a.next_attribute();
        bool keep = std::any_of(std::begin(kKeepAttributes), std::end(kKeepAttributes),
                                [&](const char* k) { return std::strcmp(k, a.name()) == 0; });
        if (!keep) note.remove_attribute(a);
        a = next;
    }
    for (pugi::xml_node c = note.first_child(); c;) {
        pugi::xml_node next = c.next_sibling();
        if (c.type() == pugi::node_element) {
            bool keep = std::any_of(std::begin(kKeep), std::end(kKeep), [&](const char* k) { return std::strcmp(k, c.name()) == 0; });
            if (keep) StripPlacement(c);
            else RemoveWithIndent(c);
        } else if (c.type() != pugi::node_pcdata) {
            RemoveWithIndent(c);  // comments and instructions about the head
        }
        c = next;
    }
    // Rank 2 puts <chord> after any <grace> or <cue> and ahead of the pitch.
    InsertNoteChild(note, "chord");
    WritePitch(note, spelling, pitch);
    return note;
}

// The entry's notes in the span's tree, as WriteEntry changes them.
struct EntryNotes {
    std::vector<NoteRef> notes;  // the first note first; a rest has only it
    bool rest = false;
    // Refers to the caller's spelling, which outlives this struct inside RewriteEntry.
    const NoteSpelling& spelling;
    // Used only to give <type> and <dot> elements to a rest that becomes a note.
    int16_t duration = 0;
};

// Three cases: no pitches makes a rest, a rest gets the first pitch on its head with the others
// added as chord notes, and otherwise existing notes are matched against the pitches.
void WriteEntry(EntryNotes& entry, const std::vector<std::pair<int16_t, int16_t>>& pitches) {
    pugi::xml_node head = entry.notes.front().node;
    if (pitches.empty()) {
        // The entry becomes a rest: its head loses pitch, stem, ties and
        // accidentals; its other notes go.
        for (std::size_t i = 1; i < entry.notes.size(); ++i) RemoveWithIndent(entry.notes[i].node);
        RemoveTies(head);
        for (const char* name : {"accidental", "stem", "notehead", "notehead-text"}) RemoveChildren(head, name);
        pugi::xml_node old = head.child("pitch") ? head.child("pitch") : head.child("unpitched");
        if (old) {
            head.insert_child_before("rest", old);
            head.remove_child(old);
        }
        // A rest has only its head, whose pitch fields are reset to zero.
        entry.notes.resize(1);
        entry.notes.front() = NoteRef{head, 0, 0};
        entry.rest = true;
        return;
    }

    std::vector<NoteRef> kept;
    std::vector<NoteRef> added;
    if (entry.rest) {
        NoteRef first{head, pitches[0].first, pitches[0].second};
        WritePitch(head, entry.spelling, first);
        // Only when the rest had no <type>; if TypeForDuration fails, none is added.
        if (!head.child("type")) {
            std::string_view type;
            int dots = 0;
            if (TypeForDuration(entry.duration, type, dots)) {
                InsertNoteChild(head, "type").text().set(std::string(type).c_str());
                for (int d = 0; d < dots; ++d) InsertNoteChild(head, "dot");
            }
        }
        kept.push_back(first);
        // The node stays empty until AddChordNote creates it below.
        for (std::size_t i = 1; i < pitches.size(); ++i) added.push_back(NoteRef{{}, pitches[i].first, pitches[i].second});
    } else {
        // Notes whose pitch stays keep their element; the rest are paired
        // in order (a changed pitch), added or removed.
        std::vector<bool> used(entry.notes.size(), false);
        std::vector<std::pair<int16_t, int16_t>> unmatched;
        std::vector<int> keptIndex(entry.notes.size(), -1);
        // For example, notes at displacements 0, 2 and 4 against pitches 0, 3 and 4: 0 and 4
        // match, so 3 is unmatched. A duplicate pitch needs a second unused note, since `used`
        // lets each note match once.
        for (const auto& p : pitches) {
            bool found = false;
            for (std::size_t i = 0; i < entry.notes.size() && !found; ++i)
                if (!used[i] && entry.notes[i].displacement == p.first && entry.notes[i].raiseLower == p.second)
                    used[i] = found = true;
            if (!found) unmatched.push_back(p);
        }
        std::size_t next = 0;
        // Unused notes take the unmatched pitches in note order; in the example the note at 2
        // becomes 3, and its ties go with its old pitch.
        for (std::size_t i = 0; i < entry.notes.size(); ++i) {
            if (used[i]) continue;
            if (next < unmatched.size()) {
                NoteRef& ref = entry.notes[i];
                ref.displacement = unmatched[next].first;
                ref.raiseLower = unmatched[next].second;
                ++next;
                RemoveTies(ref.node);
                WritePitch(ref.node, entry.spelling, ref);
                used[i] = true;
            }
        }
        for (; next < unmatched.size(); ++next) added.push_back(NoteRef{{}, unmatched[next].first, unmatched[next].second});
        // Removals. A removed head hands its place to the first kept note.
        if (!used[0]) {
            std::size_t k = 1;
            while (k < entry.notes.size() && !used[k]) ++k;
            TakeNoteIdentity(head, entry.notes[k].node);
            entry.notes[0].displacement = entry.notes[k].displacement;
            entry.notes[0].raiseLower = entry.notes[k].raiseLower;
            used[0] = true;
            used[k] = false;
        }
        // Kept notes stay in element order; unused ones are removed with their indentation.
        for (std::size_t i = 0; i < entry.notes.size(); ++i) {
            if (used[i]) kept.push_back(entry.notes[i]);
            else RemoveWithIndent(entry.notes[i].node);
        }
    }
    // Added notes follow the last kept one, each after the one before, so they keep the order of
    // `pitches`.
    pugi::xml_node last = kept.back().node;
    for (NoteRef& ref : added) {
        ref.node = AddChordNote(head, last, entry.spelling, ref);
        last = ref.node;
        kept.push_back(ref);
    }
    entry.notes = std::move(kept);
    entry.rest = false;
}

// Collects pugixml's output into a string.
struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, std::size_t size) override { out.append(static_cast<const char*>(data), size); }
};

// Attribute values are kept as written; one quoted with ' that holds a "
// must not come out inside double quotes.
struct QuoteFixer : pugi::xml_tree_walker {
    // Returns true so the traversal goes on through every node.
    bool for_each(pugi::xml_node& node) override {
        for (pugi::xml_attribute a : node.attributes()) {
            if (std::strchr(a.value(), '"') == nullptr) continue;
            std::string v;
            // With escaping off when printing, a raw " would end the double-quoted value early, so
            // it becomes the &quot; reference.
            for (const char* p = a.value(); *p; ++p) v += *p == '"' ? std::string("&quot;") : std::string(1, *p);
            a.set_value(v.c_str());
        }
        return true;
    }
};

// Only XML's white space bytes, not the C locale's wider set.
bool IsSpaceByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::pair<std::size_t, std::size_t> EntrySpan(std::string_view text, std::size_t head, std::size_t last) {
    std::size_t begin = head;
    while (begin > 0 && IsSpaceByte(text[begin - 1])) --begin;
    return {begin, ElementEnd(text, last)};
}

RewrittenEntry RewriteEntry(std::string_view span, const std::vector<BoundNote>& notes, bool rest,
                            const NoteSpelling& spelling, int16_t duration,
                            const std::vector<std::pair<int16_t, int16_t>>* pitches, std::string_view voice) {
    // The span's tree keeps everything as written: comments, processing
    // instructions, indentation, line breaks (CR LF and CR too), and
    // references unexpanded.
    // Parsed in place: the tree's texts point into `wrapped`, which outlives it.
    std::string wrapped;
    // Room for "<entry>" (7 bytes) and "</entry>" (8).
    wrapped.reserve(span.size() + 15);
    wrapped.append("<entry>").append(span).append("</entry>");
    pugi::xml_document xml;
    // pugixml's escape and line-end conversions are left out, which keeps references and CR bytes
    // unchanged.
    const unsigned options = pugi::parse_cdata | pugi::parse_pi | pugi::parse_comments | pugi::parse_ws_pcdata;
    if (!xml.load_buffer_inplace(wrapped.data(), wrapped.size(), options, pugi::encoding_utf8))
        throw ScoreError("an entry's notes could not be read again from the score's text");
    // The made-up <entry>; only its children are printed again.
    pugi::xml_node root = xml.first_child();
    // Only a value quoted with ' can hold a raw ".
    if (span.find('\'') != std::string_view::npos) {
        QuoteFixer fixer;
        root.traverse(fixer);
    }

    auto elements = [&] {
        std::vector<pugi::xml_node> found;
        // Only direct <note> children, in document order; a BoundNote's `element` indexes this
        // list.
        for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling())
            if (Named(c, "note")) found.push_back(c);
        return found;
    };
    const std::vector<pugi::xml_node> before = elements();
    EntryNotes entry{{}, rest, spelling, duration};
    for (const BoundNote& n : notes) {
        // A bound index past the notes found means the span no longer matches the binding.
        if (n.element >= before.size()) throw ScoreError("an entry's notes are not where the score's text held them");
        entry.notes.push_back(NoteRef{before[n.element], n.displacement, n.raiseLower});
    }
    // Null pitches leave the notes as they are, so only a voice change, if any, is written.
    if (pitches != nullptr) WriteEntry(entry, *pitches);
    if (!voice.empty())
        for (const NoteRef& ref : entry.notes) {
            pugi::xml_node element = ref.node.child("voice");
            // Put at its place in element order when the note had no <voice>.
            if (!element) element = InsertNoteChild(ref.node, "voice");
            element.text().set(std::string(voice).c_str());
        }

    RewrittenEntry out;
    out.rest = entry.rest;
    const std::vector<pugi::xml_node> after = elements();
    for (const NoteRef& ref : entry.notes) {
        // Indexes are found again after the edits, because added and removed notes shift them.
        const auto at = std::find(after.begin(), after.end(), ref.node) - after.begin();
        out.notes.push_back(BoundNote{ref.displacement, ref.raiseLower, static_cast<uint16_t>(at)});
    }
    StringWriter writer;
    // format_raw adds no indentation or line breaks; format_no_escapes writes values exactly as
    // stored.
    const unsigned flags = pugi::format_raw | pugi::format_no_escapes;
    bool first = true;
    for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling()) {
        if (Named(c, "note")) {
            // Recorded before the note is printed, so each offset points at its '<'.
            if (first) out.head = static_cast<uint32_t>(writer.out.size());
            out.last = static_cast<uint32_t>(writer.out.size());
            first = false;
        }
        // Text between the notes (their indentation) is written as it came:
        // neither escapes nor line ends were converted when it was read.
        if (c.type() == pugi::node_pcdata)
            writer.out += c.value();
        else
            c.print(writer, "", flags, pugi::encoding_utf8);
    }
    out.text = std::move(writer.out);
    return out;
}

}  // namespace tessaro::musicxml
