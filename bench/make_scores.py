#!/usr/bin/env python3
"""Writes the scores bench/tonecross_vs_floor.sh times, all from the corpus's
Beethoven op. 133 (its four parts, 742 measures), uncompressed:

  a.musicxml         op. 133 with a copy of its first violin as a fifth part
  b.musicxml         op. 133 with 17 copies of its first violin (21 parts)
  long.musicxml      op. 133's four parts over 31,206 measures (about 200 MB)
  directions-1.musicxml, directions-2.musicxml
                     op. 133's four parts over 2,968 and 5,936 measures, every
                     measure of every part with a text direction: the second
                     twice the first in measures and directions

  make_scores.py OPUS133_MXL FOLDER [which...]   (default: all of them)
"""
import re
import sys
import zipfile


def read_score(path):
    archive = zipfile.ZipFile(path)
    container = archive.read("META-INF/container.xml").decode()
    root = re.search(r'full-path="([^"]+)"', container).group(1)
    return archive.read(root).decode("utf-8")


class Score:
    """The score's text cut into what comes before the parts, the parts
    (id, measures) and what follows them."""

    def __init__(self, xml):
        parts = list(re.finditer(r'  <part id="([^"]+)">\n(.*?)  </part>\n', xml, re.S))
        self.head = xml[: parts[0].start()]
        self.tail = xml[parts[-1].end():]
        self.parts = []
        for p in parts:
            measures = re.findall(r"    <measure\b.*?</measure>\n", p.group(2), re.S)
            self.parts.append((p.group(1), measures))
        self.score_parts = dict(
            (m.group(1), m.group(0)) for m in re.finditer(r'    <score-part id="([^"]+)">.*?</score-part>\n', xml, re.S))

    def write(self, path, parts):
        """parts: (id, copied from id, measures)."""
        part_list = "".join(
            self.score_parts[source].replace('id="%s"' % source, 'id="%s"' % pid, 1) for pid, source, _ in parts)
        head = re.sub(r"(  <part-list>\n).*(  </part-list>\n)", lambda m: m.group(1) + part_list + m.group(2), self.head,
                      count=1, flags=re.S)
        with open(path, "w", encoding="utf-8") as out:
            out.write(head)
            for pid, _, measures in parts:
                out.write('  <part id="%s">\n' % pid)
                out.writelines(measures)
                out.write("  </part>\n")
            out.write(self.tail)


def cycled(measures, count, direction=False):
    """The measures repeated to `count`, numbered anew from 1; with
    `direction`, each opens with a text direction."""
    out = []
    for i in range(count):
        m = re.sub(r'<measure number="[^"]*"', '<measure number="%d"' % (i + 1), measures[i % len(measures)], count=1)
        if direction:
            m = re.sub(r"(<measure\b[^>]*>\n)", r'\1      <direction placement="above">\n'
                       r'        <direction-type>\n          <words>m. %d</words>\n        </direction-type>\n'
                       r"      </direction>\n" % (i + 1), m, count=1)
        out.append(m)
    return out


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    score = Score(read_score(sys.argv[1]))
    folder = sys.argv[2]
    which = sys.argv[3:] or ["a", "b", "long", "directions-1", "directions-2"]
    own = [(pid, pid, measures) for pid, measures in score.parts]
    first = score.parts[0][1]
    length = len(first)
    for name in which:
        if name == "a":
            parts = own + [("P5", "P1", first)]
        elif name == "b":
            parts = own + [("P%d" % (5 + k), "P1", first) for k in range(17)]
        elif name == "long":
            parts = [(pid, pid, cycled(measures, 31206)) for pid, measures in score.parts]
        elif name == "directions-1":
            parts = [(pid, pid, cycled(measures, 4 * length, True)) for pid, measures in score.parts]
        elif name == "directions-2":
            parts = [(pid, pid, cycled(measures, 8 * length, True)) for pid, measures in score.parts]
        else:
            sys.exit("make_scores.py: no score " + name)
        score.write("%s/%s.musicxml" % (folder, name), parts)


main()
