#pragma once
// A writable C argument vector (program name first, null-terminated) over owned copies of the
// arguments, for getopt_long, which wants `char**` and may reorder it.

#include <span>
#include <string>
#include <vector>

namespace kv {

class ArgumentVector {
public:
    ArgumentVector(std::string program, std::span<const std::string> arguments) : m_storage{std::move(program)} {
        m_storage.insert(m_storage.end(), arguments.begin(), arguments.end());
        for (std::string& argument : m_storage) m_pointers.push_back(argument.data());
        m_pointers.push_back(nullptr);
    }
    ArgumentVector(const ArgumentVector&) = delete;
    ArgumentVector& operator=(const ArgumentVector&) = delete;

    int argc() const noexcept { return static_cast<int>(m_storage.size()); }
    char** argv() noexcept { return m_pointers.data(); }

private:
    std::vector<std::string> m_storage;
    std::vector<char*> m_pointers;
};

}  // namespace kv
