// SPDX-License-Identifier: MIT
// regsvr: registers, unregisters, lists and describes component libraries.

#include "platform/com/Activation.h"
#include "platform/com/Registry.h"
#include "platform/com/TypeLib.h"

#include "base/Failure.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Goes to standard error after a usage problem, or to standard output for -h and --help.
constexpr std::string_view kUsage =
    "usage: regsvr LIBRARY          register a component library\n"
    "       regsvr -u LIBRARY       unregister it\n"
    "       regsvr --list           list the registry\n"
    "       regsvr --describe LIBRARY  print its type description\n";

// Prints the problem, then the usage text, to standard error and gives exit code 2.
int usage(std::string_view problem) {
    std::cerr << "regsvr: " << problem << "\n" << kUsage;
    return 2;
}

// Runs one of the library's registration entry points and reports its failure.
int runEntry(const std::string& file, bool unregister) {
    com::ServerLibrary library = com::ServerLibrary::open(file);
    // Clears any earlier error record, so the one taken after the entry point belongs to this
    // call.
    com::takeErrorRecord();
    com::HResult result = unregister ? library.unregisterServer() : library.registerServer();
    if (com::failed(result)) {
        // The result code gives the failure by default; an error record, when one was set,
        // replaces it.
        kv::Failure failure = com::failureFromResult(result, nullptr);
        if (auto record = com::takeErrorRecord()) failure = kv::Failure(*record);
        std::cerr << "regsvr: " << (unregister ? "DllUnregisterServer" : "DllRegisterServer") << " of " << file
                  << " failed: " << failure.description() << " (" << failure.number() << ")\n";
        return 1;
    }
    // On success, prints the library's path and the registry file.
    std::cout << (unregister ? "Unregistered " : "Registered ") << library.path().string() << " in "
              << com::registryPath().string() << "\n";
    return 0;
}

int list() {
    com::Registry registry = com::Registry::load(com::registryPath());
    std::cout << "registry " << com::registryPath().string() << "\n";
    // One line per type library, then one per class. "-" stands for an empty program id, so every
    // class line keeps four fields.
    for (const com::TypeLibraryEntry& l : registry.libraries())
        std::cout << "typelib " << com::toString(l.libid) << " " << l.name << " " << l.version << " " << l.library
                  << "\n";
    for (const com::ClassEntry& c : registry.classes())
        std::cout << "class " << com::toString(c.clsid) << " " << (c.progId.empty() ? "-" : c.progId) << " "
                  << c.library << "\n";
    return 0;
}

int describe(const std::string& file) {
    com::ServerLibrary library = com::ServerLibrary::open(file);
    std::cout << com::describe(library.typeLibrary());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        // Checked in order: --list, --describe LIBRARY, -u LIBRARY, then any single argument not
        // starting with '-' as a library to register. -h and --help get this far only because they
        // start with '-'.
        if (args.size() == 1 && args[0] == "--list") return list();
        if (args.size() == 2 && args[0] == "--describe") return describe(args[1]);
        if (args.size() == 2 && args[0] == "-u") return runEntry(args[1], true);
        if (args.size() == 1 && !args[0].empty() && args[0][0] != '-') return runEntry(args[0], false);
        if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
            std::cout << kUsage;
            return 0;
        }
        // Anything else, an empty argument included, is a usage error with exit 2.
        return usage(args.empty() ? "missing arguments" : "unknown arguments");
    } catch (const kv::Failure& failure) {
        std::cerr << "regsvr: " << failure.description() << " (" << failure.number() << ")\n";
        return 1;
    } catch (const std::exception& error) {
        std::cerr << "regsvr: " << error.what() << "\n";
        return 1;
    }
}
