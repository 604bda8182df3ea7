// A scratch index folder with list files, and the settings that point at them.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "config/settings.hpp"
#include "host/screen.hpp"
#include "msg/node_lookup.hpp"
#include "nodelist/compile.hpp"
#include "nodelist/editions.hpp"
#include "nodelist/node_index.hpp"
#include "output/output.hpp"
#include "support/support.hpp"

namespace kesp {

class NodelistFixture : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = settings;
        settings = Settings{};
        settings.index_path = dir.path;
        settings.config_path = dir.file("KESP.CFG");
        kesp_test::write_file(dir.file("KESP.CFG"), "idxpath x\n");
        kesp_test::set_mtime(dir.file("KESP.CFG"), 1000000000);
        settings.akas = {{2, 2401, 10, 0}, {1, 234, 56, 0}};
        init_screen();
    }
    void TearDown() override {
        close_node_index();
        settings = saved_;
    }

    // Writes `bytes` as the file `name` in the folder and appends a statement for it.
    NodelistSpec& add_list(const std::string& name, const std::string& bytes, int kind,
                           std::optional<std::string> domain = std::nullopt,
                           const std::string& statement = "") {
        kesp_test::write_file(dir.file(name), bytes);
        NodelistSpec spec;
        spec.name = dir.file(statement.empty() ? name : statement);
        spec.kind = kind;
        spec.domain = std::move(domain);
        settings.nodelists.push_back(spec);
        return settings.nodelists.back();
    }

    // Every statement's file located; the first failure.
    NodelistError resolve_all() {
        NodelistError first;
        for (NodelistSpec& spec : settings.nodelists)
            if (NodelistError error = resolve_list_file(spec); error && !first) first = error;
        return first;
    }
    // One run's nodelist upkeep, its boxes shown as kesp shows them.
    CompileResult upkeep() {
        const NodelistError located = resolve_all();
        EXPECT_FALSE(located) << located.text;
        CompileResult result = compile_nodelist();
        for (const NodelistNotice& notice : result.notices)
            if (!notice.box.empty()) show_error("%s", notice.box.c_str());
        if (result.error) {
            if (!result.error.first_box.empty()) show_error("%s", result.error.first_box.c_str());
            show_error("%s", result.error.text.c_str());
        }
        return result;
    }

    kesp_test::TempDir dir;
    Settings saved_;
};

} // namespace kesp
