// A node with a JAM netmail area (see jam_world.hpp).
#include "support/jam_world.hpp"

#include <stdexcept>

namespace kesp_test {

namespace {

// Puts the configuration switch ahead of the caller's arguments.
std::vector<std::string> with_config(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"-cC:\\JAM.CFG"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

} // namespace

void JamWorld::store(const JamTestBase& base_files) const { write_jam_base(base(), base_files); }

void JamWorld::write_files() {
    World::write_files();
    std::string text = read_file(path("KESP.CFG"));
    const std::string folder = "netpath C:\\NETMAIL\n";
    const std::size_t at = text.find(folder);
    // Fails loudly, since a configuration left unchanged would run the programs on the message
    // folder instead of the JAM base.
    if (at == std::string::npos) throw std::runtime_error("World's configuration has no netpath");
    text.replace(at, folder.size(), "jampath C:\\NETMAIL\\NETMAIL\n");
    write_file(path("JAM.CFG"), text);
}

RunResult JamWorld::run(const std::vector<std::string>& args) {
    // Both files are written anew before each run, so JAM.CFG is derived from the KESP.CFG just
    // written.
    write_files();
    return World::run(with_config(args));
}

int JamWorld::start(const std::vector<std::string>& args) {
    write_files();
    return World::start(with_config(args));
}

} // namespace kesp_test
