#pragma once
// A stand-in for a control class whose behaviour is not built yet: its interface is complete
// (its properties keep the values written to them and report their keys), its window is a plain
// panel in the skinned background colour. Values live in variants indexed by property.

#include "lumetra/shared/Plumbing.h"

#include <array>
#include <string>

namespace lumetra {

enum class m_Pressed : std::int32_t { chk_None = 0, chk_Checked = 1, chk_Inactive = 2 };

struct PlaceholderProperty {
    const char* key;
    com::Variant initial;
};

template <class Tag, std::size_t N>
class Placeholder : public Control<Placeholder<Tag, N>> {
public:
    Placeholder()
    {
        for (std::size_t i = 0; i < N; ++i) m_values[i] = Tag::properties()[i].initial;
        this->root().setBackColor(0x00D8E9ECu);
        this->root().resize({Tag::kWidth, Tag::kHeight});
    }

    template <std::size_t I, class V>
    V get()
    {
        const com::Variant& v = m_values[I];
        if constexpr (std::is_same_v<V, bool>) return v.toBool();
        else if constexpr (std::is_same_v<V, std::int16_t>) return v.toInt16();
        else if constexpr (std::is_same_v<V, std::int32_t>) return v.toInt32();
        else if constexpr (std::is_same_v<V, std::uint32_t>) return v.toUInt32();
        else if constexpr (std::is_same_v<V, std::string>) return v.toText();
        else if constexpr (std::is_same_v<V, m_Pressed>) return static_cast<m_Pressed>(v.toInt32());
        else return v;
    }

    template <std::size_t I, class V>
    void let(V value)
    {
        if constexpr (std::is_same_v<V, m_Pressed>) m_values[I] = com::Variant(static_cast<std::int32_t>(value));
        else m_values[I] = com::Variant(value);
        this->notifyChanged(Tag::properties()[I].key);
    }

    std::int32_t gethwnd() { return this->hwnd(); }

private:
    std::array<com::Variant, N> m_values;
};

}  // namespace lumetra
