// Loading the configuration of a run: the mailer's configuration (fd.sys), kesp.cfg,
// the final checks, and the bulletin board's configuration (CONFIG.RA).
#pragma once

#include <optional>
#include <string>

namespace kesp {

// The whole sequence: fd.sys, kesp.cfg at `config_file` (the place the driver settled;
// none: "No configuration file !"), the final checks, CONFIG.RA. Returns only with a
// usable configuration; every fault ends the run.
void load_config(const std::optional<std::string>& config_file);
// The checks after parsing, in order ("I don't have your address !", "Insufficient
// directory info !", "No nodelist defined !", each ending the run), then the folder
// names without a trailing backslash, in upper case.
void check_config();

} // namespace kesp
