// Loading the configuration of a run, in its order: fd.sys, kesp.cfg, the final checks,
// CONFIG.RA.
#include "config/load_config.hpp"

#include "config/fdcfg.hpp"
#include "config/kespcfg.hpp"
#include "config/kespcfg_lex.hpp"
#include "config/settings.hpp"
#include "host/files.hpp"
#include "host/paths.hpp"
#include "output/output.hpp"

namespace kesp {

void check_config() {
    if (settings.akas.empty()) fail_run(FAIL_UNLOGGED, "I don't have your address !");
    if ((!settings.netmail_path && !settings.jam_path) || !settings.index_path)
        fail_run(FAIL_UNLOGGED, "Insufficient directory info !");
    if (settings.nodelists.empty()) fail_run(FAIL_UNLOGGED, "No nodelist defined !");
    // A JAM base is the netmail area: a folder fd.sys named is not used.
    if (settings.jam_path) {
        // From here on exactly one of netmail_path and jam_path is set.
        settings.netmail_path.reset();
        settings.jam_path = upper_case(*settings.jam_path);
    } else {
        // Dereferencing is sound here only because the directory check above has ended the run
        // when both paths were absent; keep that check first.
        settings.netmail_path = upper_case(strip_backslash(*settings.netmail_path));
    }
    settings.index_path = upper_case(strip_backslash(*settings.index_path));
    // The bad-mail folder is optional: left unset, it passes the checks and stays unset.
    if (settings.bad_mail_path)
        settings.bad_mail_path = upper_case(strip_backslash(*settings.bad_mail_path));
}

void load_config(const std::optional<std::string>& config_file) {
    if (!config_file) fail_run(FAIL_UNLOGGED, "No configuration file !");
    settings.config_path = upper_case(*config_file);
    if (settings.ra_path) settings.ra_path = upper_case(strip_backslash(*settings.ra_path));

    fdcfg();

    HostFile file;
    if (!file_open(file, settings.config_path, OPEN_READ, SHARE_DENY_NONE))
        fail_run(FAIL_UNLOGGED, "Can't open configuration file: %s (%s)", settings.config_path.c_str(),
                 open_failure_text().c_str());
    scanner_start(file);
    yyparse();
    file_close(file);
    // The result of yyparse is not needed: a fatal fault sets config_failed and has already shown
    // its message, so the run ends here without a second one, after the file has been closed.
    if (config_failed) end_run(1);

    // Must wait for both parsers, since fd.sys may already have supplied a folder that kesp.cfg
    // leaves out.
    check_config();
    read_ra_config();
}

} // namespace kesp
