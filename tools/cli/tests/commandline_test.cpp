// SPDX-License-Identifier: MIT
#include "tools/cli/CommandLine.h"

#include "base/Failure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Holds one of each kind of checked option, each stored as a string so a test can see the raw text
// a repetition left behind and convert it with the *Of functions.
struct Demo {
    CLI::App app{"demo"};
    std::string port;
    std::string rate;
    std::string address;
    std::string chunk;
    std::string name;
    bool quiet = false;

    // prepare sets up the App before any option is added; every option the tests use is declared
    // below it.
    Demo() {
        toolcli::prepare(app);
        app.add_option("--port", port, "port number")->type_name("N")->check(toolcli::wholeNumber(1, 16));
        // The default text "4" is what the help test expects to see as "default 4".
        app.add_option("--rate", rate, "rate")->type_name("MS")->check(toolcli::decimalNumber(0, 10))->default_str("4");
        app.add_option("--at", address, "address")->type_name("HEX")->check(toolcli::hexNumber());
        app.add_option("--chunk", chunk, "chunk")->type_name("N")->check(toolcli::count(1, 4096));
        app.add_option("--name", name, "name")->check(toolcli::notEmpty("a name"));
        app.add_option("--file", name, "file")->check(toolcli::readableFile());
        app.add_flag("-q,--quiet", quiet, "say less");
    }
    // Taking a vector by value lets tests pass a braced list; toolcli::parse receives it as a
    // span.
    std::vector<std::string> parse(std::vector<std::string> arguments, toolcli::Rest rest = toolcli::Rest::Refused) {
        return toolcli::parse(app, arguments, rest);
    }
};

TEST(ToolCommandLine, ReadsValuesAndLaterRepetitionsWin) {
    Demo demo;
    // --port is given twice, first 3 and then 7, and only the later value survives; --rate uses
    // the = form.
    demo.parse({"--port", "3", "--rate=2.5", "--at", "0x1F", "-q", "--port", "7", "--name", "x"});
    EXPECT_EQ(demo.port, "7");
    EXPECT_EQ(toolcli::wholeNumberOf(demo.port), 7);
    EXPECT_EQ(toolcli::decimalNumberOf(demo.rate), 2.5);
    EXPECT_EQ(toolcli::hexNumberOf(demo.address), 0x1Fu);
    EXPECT_TRUE(demo.quiet);
}

TEST(ToolCommandLine, KeptRestStartsAtTheFirstWordThatIsNoOption) {
    Demo demo;
    // Parsing stops at "open", so the second "--port 5" comes back as rest instead of overwriting
    // port, which keeps "2".
    const auto rest = demo.parse({"--port", "2", "open", "--port", "5"}, toolcli::Rest::Kept);
    EXPECT_EQ(rest, (std::vector<std::string>{"open", "--port", "5"}));
    EXPECT_EQ(demo.port, "2");
}

// Each case gets a fresh Demo so no value carries over, and must throw kv::Failure with
// ErrInvalidCall and exactly the listed line. "123456789" has nine digits, one over the hexNumber
// limit; "0x" is reported as an empty value once its prefix is stripped; "2.5" passes the 1 to
// 4096 range of --chunk and fails only the whole-number step.
TEST(ToolCommandLine, EveryRefusalIsOneLineInTheToolsWords) {
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--bogus"}, "unknown option \"--bogus\" (see --help)"},
        {{"-x"}, "unknown option \"-x\" (see --help)"},
        {{"stray"}, "unexpected argument \"stray\" (see --help)"},
        {{"--port"}, "--port needs a value"},
        {{"--quiet=yes"}, "--quiet takes no value"},
        {{"--port", "0"}, "--port wants a whole number from 1 to 16, not \"0\""},
        {{"--port", "1.5"}, "--port wants a whole number from 1 to 16, not \"1.5\""},
        {{"--port", "&H3"}, "--port wants a whole number from 1 to 16, not \"&H3\""},
        {{"--rate", "fast"}, "--rate wants a number from 0 to 10, not \"fast\""},
        {{"--rate", "inf"}, "--rate wants a number from 0 to 10, not \"inf\""},
        {{"--at", "123456789"}, "--at wants a hexadecimal number, not \"123456789\""},
        {{"--at", "0x"}, "--at wants a hexadecimal number, not \"\""},
        {{"--chunk", "0"}, "--chunk wants a number from 1 to 4096, not \"0\""},
        {{"--chunk", "2.5"}, "--chunk wants a whole number, not \"2.5\""},
        {{"--name", ""}, "--name wants a name"},
        {{"--file", "/nonexistent/x"}, "--file: cannot read /nonexistent/x: No such file or directory"},
        {{"--file", "/"}, "--file: cannot read /: it is a folder"},
    };
    for (const auto& [arguments, message] : cases) {
        SCOPED_TRACE(message);
        Demo demo;
        try {
            demo.parse(arguments);
            // Reached only when parse returned without throwing.
            ADD_FAILURE() << "accepted";
        } catch (const kv::Failure& failure) {
            EXPECT_EQ(failure.number(), kv::ErrInvalidCall);
            EXPECT_EQ(failure.description(), message);
        }
    }
}

TEST(ToolCommandLine, HelpShowsEachOptionWithItsRangeAndDefault) {
    Demo demo;
    const std::string help = toolcli::helpText(demo.app, "demo [options]", "Does a demo.\n", "Exit code: 0.\n");
    // rfind starting at 0 checks that the help begins with the usage line, a blank line and the
    // before text.
    EXPECT_EQ(help.rfind("Usage: demo [options]\n\nDoes a demo.\n", 0), 0u) << help;
    for (const char* line :
         {"--port N", "port number (1..16)", "--rate MS", "rate (0..10; default 4)", "-q, --quiet", "Exit code: 0.\n"})
        EXPECT_NE(help.find(line), std::string::npos) << line << "\n" << help;
    // The flag must be listed without a type name.
    EXPECT_EQ(help.find("--quiet BOOLEAN"), std::string::npos) << help;
}

}  // namespace
