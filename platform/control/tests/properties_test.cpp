// SPDX-License-Identifier: MIT
// A class's property table: the interface made from it (slots, put parameters, enumeration
// names), and loading, saving and new-instance defaults in table order.

#include "platform/control/Properties.h"

#include "platform/com/PropertyBag.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

enum class Shape : std::int32_t { Round = 0, Square = 1 };

// Only the Caption and Shape setters record themselves in setterCalls, so a test can tell which
// loaded values went through a setter.
class Box : public com::DispatchObject {
public:
    Box() : com::DispatchObject(com::detail::moduleState()) {}

    std::string getCaption() const { return m_caption; }
    void letCaption(std::string value) {
        m_caption = std::move(value);
        setterCalls.push_back("Caption");
    }
    std::int32_t getWidth() const { return m_width; }
    void letWidth(std::int32_t value) { m_width = value; }
    Shape getShape() const { return m_shape; }
    void letShape(Shape value) {
        m_shape = value;
        setterCalls.push_back("Shape");
    }
    // Read-only property: its row has a get slot only, and it is never stored.
    std::int32_t getId() const { return 42; }

    static const auto& properties() {
        using control::property;
        // Row order (Shape, Caption, Id, Width, Note) differs from slot order (Caption 7-8, Width
        // 9-10, Shape 11-12, Id 13). Interface tests follow slots; load and save follow rows,
        // numbered 1 to 5.
        static const auto table = std::tuple{
            property<&Box::getShape, &Box::letShape>(3, "Shape", {11, 12}).named("Shape").stored(0),
            property<&Box::getCaption, &Box::letCaption>(1, "Caption", {7, 8}).stored("Box"),
            property<&Box::getId>(4, "Id", {13}),
            // Straight onto the member, and only when the key is there.
            property<&Box::getWidth, &Box::letWidth>(2, "Width", {9, 10})
                .stored(10, [](Box& b, const com::Variant& v) { b.m_width = v.toInt32() * 2; })
                .onlyWhenPresent(),
            control::key<Box>(
                "Note", "", [](Box& b, const com::Variant& v) { b.m_note = v.toText(); },
                [](const Box& b) { return com::Variant(b.m_note); }),
        };
        return table;
    }

    // KV_RETHROW tags any failure with "Box.Load", and loadStored adds the failing row as its
    // statement number.
    void load(const com::Bag& bag) try { control::loadStored(*this, bag, properties()); }
    KV_RETHROW("Box.Load")

    std::vector<std::string> setterCalls;
    // These starting values differ from the table defaults ("Box", Round, 10). A test can
    // therefore see whether a load or init touched each member.
    std::string m_caption = "unset";
    std::int32_t m_width = 1;
    Shape m_shape = Shape::Square;
    std::string m_note;
};

// The Bag wraps an in-memory PropertyBag that tests read back directly through stored.
struct BagFixture : ::testing::Test {
    std::shared_ptr<com::PropertyBag> stored = std::make_shared<com::PropertyBag>();
    com::Ptr<com::IPropertyBag> handle = com::bagInterface(stored);
    com::Bag bag{handle.get()};
    com::Ref<Box> box = com::Ref<Box>::adopt(new Box);
};

TEST(PropertyTable, InterfaceFollowsTheSlotsNotTheRows) {
    com::InterfaceDesc desc = control::propertyInterface("_Box", com::Guid{}, Box::properties()).take();
    std::vector<std::string> members;
    for (const com::MemberDesc& m : desc.members)
        members.push_back(m.name + (m.kind == com::MemberKind::PropertyGet ? " get" : " put"));
    // Members are sorted by slot, so index 4 is Shape get and index 5 is Shape put.
    EXPECT_EQ(members, (std::vector<std::string>{"Caption get", "Caption put", "Width get", "Width put", "Shape get",
                                                 "Shape put", "Id get"}));
    const com::MemberDesc& shapePut = desc.members[5];
    ASSERT_EQ(shapePut.params.size(), 1u);
    EXPECT_EQ(shapePut.params[0].name, "New_Shape");
    EXPECT_EQ(shapePut.params[0].typeName, "Shape");
    EXPECT_EQ(desc.members[4].resultTypeName, "Shape");
    EXPECT_EQ(desc.flags, control::describe::kDefaultInterface);
}

TEST(PropertyTable, SlotsMustFollowOneAnotherWithoutGaps) {
    using control::property;
    struct Case {
        control::Slots first;
        control::Slots second;
        const char* problem;
    };
    // Sorted slots 7,8,10,11 hold 10 where 9 is expected, so 9 is "missing". Slots 7,8,8,9 hold 8
    // where 9 is expected, so 9 is "taken twice". Slots 8,9,10,11 start above 7, so 7 is
    // "missing".
    const Case cases[] = {
        {{7, 8}, {10, 11}, "Interface _Box: slot 9 is missing"},
        {{7, 8}, {8, 9}, "Interface _Box: slot 9 is taken twice"},
        {{8, 9}, {10, 11}, "Interface _Box: slot 7 is missing"},
    };
    for (const Case& c : cases) {
        const auto table = std::tuple{property<&Box::getCaption, &Box::letCaption>(1, "Caption", c.first),
                                      property<&Box::getWidth, &Box::letWidth>(2, "Width", c.second)};
        try {
            control::propertyInterface("_Box", com::Guid{}, table);
            ADD_FAILURE() << c.problem << ": accepted";
        } catch (const kv::Failure& failure) {
            EXPECT_EQ(failure.number(), kv::ErrInternal);
            EXPECT_EQ(failure.description(), c.problem);
        }
    }
}

TEST_F(BagFixture, SavesInTableOrderAndLeavesDefaultsOut) {
    control::saveStored(*box, bag, Box::properties());
    // Shape 1 differs from 0, "unset" from "Box", and Width 1 from 10, all through the getters.
    // Note's "" equals its default, so it is left out.
    EXPECT_EQ(stored->toText(), "Shape = 1\nCaption = \"unset\"\nWidth = 1\n");

    // stored is repointed so that toText below reads the new bag.
    stored = std::make_shared<com::PropertyBag>();
    handle = com::bagInterface(stored);
    com::Bag fresh{handle.get()};
    box->m_shape = Shape::Round;
    box->m_caption = "Box";
    box->m_width = 10;
    box->m_note = "kept";
    control::saveStored(*box, fresh, Box::properties());
    // Every value now equals its default except Note, so Note is the only line written.
    EXPECT_EQ(stored->toText(), "Note = \"kept\"\n");
}

TEST_F(BagFixture, LoadsThroughSettersOrStraightAndKeepsValuesOfMissingOptionalKeys) {
    // The keys differ in case from the table's "Width" and "Note". The test expects the bag to
    // find them anyway.
    stored->set("width", std::int32_t{4});
    stored->set("NOTE", "n");
    box->load(bag);
    // Shape and Caption are missing and read as their defaults through the setters. Width's apply
    // bypasses its setter and doubles the value: 4 gives 8.
    EXPECT_EQ(box->setterCalls, (std::vector<std::string>{"Shape", "Caption"}));
    EXPECT_EQ(box->m_shape, Shape::Round);
    EXPECT_EQ(box->m_caption, "Box");
    EXPECT_EQ(box->m_width, 8);
    EXPECT_EQ(box->m_note, "n");

    // Width is marked onlyWhenPresent, so once its key is gone a second load leaves 5 as it is.
    stored->remove("width");
    box->m_width = 5;
    box->load(bag);
    EXPECT_EQ(box->m_width, 5);
}

TEST_F(BagFixture, NewInstanceTakesEveryDefaultExceptOptionalKeys) {
    box->m_note = "old";
    // Every stored default is applied, including Note's "" over "old". Width is skipped because it
    // is onlyWhenPresent.
    control::initStored(*box, Box::properties());
    EXPECT_EQ(box->m_caption, "Box");
    EXPECT_EQ(box->m_shape, Shape::Round);
    EXPECT_EQ(box->m_width, 1);
    EXPECT_EQ(box->m_note, "");
}

TEST_F(BagFixture, LoadFailureNamesTheRowAsItsStatement) {
    struct Case {
        const char* key;
        com::Variant value;
        const char* source;
    };
    // Neither text converts to a number. The failure names the row in parentheses: Shape is row 1
    // and Width is row 4, after rows 1 and 2 loaded their defaults.
    const Case cases[] = {
        {"Shape", "square", "Box.Load(1):Korvid"},
        {"Width", "wide", "Box.Load(4):Korvid"},
    };
    for (const Case& c : cases) {
        auto one = std::make_shared<com::PropertyBag>();
        one->set(c.key, c.value);
        auto oneHandle = com::bagInterface(one);
        com::Bag oneBag{oneHandle.get()};
        try {
            box->load(oneBag);
            ADD_FAILURE() << c.key << " loaded";
        } catch (const kv::Failure& failure) {
            EXPECT_EQ(failure.number(), kv::ErrTypeMismatch) << c.key;
            EXPECT_EQ(failure.source(), c.source);
        }
    }
}

}  // namespace
