#include <gtest/gtest.h>

#include <string>

#include "cli/cli_station_folder.h"

namespace kv {
namespace {

struct BadOptions {
    const char* args;
    const char* message;  // what standard error must name
};

const BadOptions kBadOptions[] = {
    {"--sn 0=KV1", "--sn takes PORT=TEXT with PORT from 1 to 50, not '0=KV1'"},
    {"--wwn 51=00AA", "--wwn takes PORT=TEXT"},
    {"--ppid KV1", "--ppid takes PORT=TEXT"},
    {"--sn", "--sn needs a value"},
    {"--repeat 3x", "--repeat takes a number from 0 to 100000, not '3x'"},
    {"--repeat -1", "--repeat takes a number"},
    {"--table get-all def.txt", "--table takes get-def, put-def, get-later or put-later"},
    {"--table put-later", "--table needs a FILE after put-later"},
    {"--ignore-error maybe", "--ignore-error takes enable or disable, not 'maybe'"},
    {"--claim-new --table get-def d.txt", "--table and --claim-new exclude each other"},
    {"AutoExecute --bogus", "unknown option '--bogus'"},
    // Texts that end up in log rows: a control character would shift the
    // columns or plant a row of its own.
    {"--work-order \"$(printf 'WO\\t1')\"", "--work-order holds a control character"},
    {"--part-number \"$(printf 'P\\r\\nforged')\"", "--part-number holds a control character"},
    {"--week-code \"$(printf 'W\\177')\"", "--week-code holds a control character"},
    {"--sn \"$(printf '1=KV\\001')\"", "--sn holds a control character"},
    {"--wwn \"$(printf '1=00\\n1')\"", "--wwn holds a control character"},
    {"--ppid \"$(printf '1=P\\tQ')\"", "--ppid holds a control character"},
    {"--title \"$(printf 'T\\033')\"", "--title holds a control character"},
};

class CliRunOptions : public test::CliStationFolder,
                      public ::testing::WithParamInterface<BadOptions> {};

// Bad syntax is refused before the station starts: no settings are needed.
TEST_P(CliRunOptions, BadSyntaxIsRefusedNamingTheOption) {
    const BadOptions& c = GetParam();
    const test::CliResult r = Run("--dir '" + scratch.path() + "' run " + c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(Table, CliRunOptions, ::testing::ValuesIn(kBadOptions));

}  // namespace
}  // namespace kv
