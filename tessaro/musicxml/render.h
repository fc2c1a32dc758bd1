// Pictures of a score's staves, drawn by MuseScore 3 run without a display.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tessaro/model/document.h"
#include "tessaro/musicxml/score.h"

namespace tessaro::musicxml {

class Renderer {
public:
    // The installed MuseScore 3, or null with the reason in `why`.
    static std::unique_ptr<Renderer> Find(std::string& why);

    // Draws the staves and measures of `region` from the score texts
    // `before` and `after` into `folder` as before-N.png and after-N.png
    // (one picture per page). Returns the pictures written; throws
    // std::runtime_error when MuseScore writes none.
    std::vector<std::string> RenderPair(const std::string& before, const std::string& after,
                                        const std::vector<StaffInfo>& staves, const Region& region,
                                        const std::string& folder) const;

private:
    explicit Renderer(std::string program) : program(std::move(program)) {}
    std::vector<std::string> Render(const std::string& xml, const std::string& folder, const std::string& name,
                                    const std::string& workDir) const;
    std::string program;
};

// The part of a score that shows `region`: the parts holding its staves and
// its measures, each part opening with the attributes in force there.
std::string ExcerptForRegion(const std::string& xml, const std::vector<StaffInfo>& staves, const Region& region);

}  // namespace tessaro::musicxml
