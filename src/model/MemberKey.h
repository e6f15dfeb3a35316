#pragma once

#include <QByteArray>

#include <typeinfo>

namespace tirn {

// Names a data member of a record class by its member pointer, so that a sort key given
// as `&Foo::field` can be matched with the declared column that stores the field.
struct MemberKey {
    const std::type_info* type = nullptr;
    QByteArray bytes;

    template <typename T, typename V>
    static MemberKey of(V T::*member)
    {
        return {&typeid(V T::*), QByteArray(reinterpret_cast<const char*>(&member), sizeof(member))};
    }
    bool isValid() const { return type != nullptr; }
    friend bool operator==(const MemberKey& a, const MemberKey& b)
    {
        return a.type && b.type && *a.type == *b.type && a.bytes == b.bytes;
    }
};

} // namespace tirn
