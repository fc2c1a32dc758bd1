// tessaro: the substitute Tessaro host's command line.
#include <cstdio>
#include <string>

#include "tessaro/driver/plugin_driver.h"
#include "tessaro/model/host_state.h"

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "menu";
    tessaro::PluginDriver driver;
    std::string error;
    if (!driver.Load(tessaro::DefaultPluginPath(), error)) {
        std::fprintf(stderr, "tessaro: %s\n", error.c_str());
        return 2;
    }
    driver.Start();
    for (std::size_t i = 0; i < driver.Menu().size(); ++i) {
        const auto& item = driver.Menu()[i];
        std::printf("%zu %s | %s | %s | flag %u modifies %u | enabled %d\n", i, item.name.c_str(),
                    item.description.c_str(), item.menuPath.c_str(), item.itemFlag, item.modifiesDocument,
                    driver.MenuStatus(static_cast<int32_t>(i)));
    }
    auto& doc = tessaro::Host().NewDocument("demo");
    doc.AddStaff("Violin");
    doc.AddStaff("Viola");
    doc.AddMeasures(4, 4096);
    doc.Select(1, 2, 1, 2);
    int32_t r = driver.Invoke(0);
    std::printf("SET SOURCE on two staves -> %d\n", r);
    for (const auto& a : tessaro::Host().alerts) std::printf("alert [%s] %s\n", a.title.c_str(), a.text.c_str());
    doc.Select(1, 1, 1, 2);
    r = driver.Invoke(0);
    std::printf("SET SOURCE on one staff -> %d, status %d\n", r, driver.MenuStatus(1));
    (void)argv;
    return 0;
}
