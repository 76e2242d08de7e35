/*
 * Makes shared picture objects: each one holds a PictureData and a process-wide handle, and is
 * described once by a sealed type library whose dual interface exposes Handle as the default
 * member, then Width and Height. makePicture checks the pixel count, binds the class and hands out
 * the default dispatch interface carrying the object's first reference. pictureData and
 * pictureHandle recognise a picture by querying kPictureIid, then reach its data through the
 * slot's owner and drop the reference the query added.
 */
#include "platform/com/Picture.h"

#include "platform/com/Server.h"

#include <atomic>

namespace com {

namespace {

// Starts at 1 so no picture gets handle 0, the value pictureHandle returns for other objects.
std::atomic<std::uint32_t> g_nextHandle{1};

class PictureObject : public Object<PictureObject> {
public:
    std::uint32_t handle() { return m_handle; }
    std::int32_t width() { return m_data.width; }
    std::int32_t height() { return m_data.height; }

    PictureData m_data;
    // Each new object takes the next number as it is built.
    std::uint32_t m_handle = g_nextHandle++;
};

// The library is built on the first call and kept for the process; its first class is the picture
// class.
const ClassDesc& pictureClass() {
    static const TypeLibrary library = detail::sealed(
        Library("KorvidPictures", guid("{6C0F5D2E-8A43-4E7B-9B1D-3F5A2C7E9D14}"), 1, 0, "Shared pictures")
            .add(Interface("Picture", kPictureIid, InterfaceDual | InterfaceNonExtensible)
                     .get<&PictureObject::handle>(kDispidValue, "Handle")
                     .get<&PictureObject::width>(1, "Width")
                     .get<&PictureObject::height>(2, "Height"))
            .add(Class<PictureObject>("Picture", guid("{0B7E4A91-5D2C-4F38-A6E0-91C3D8B72F45}"), "")
                     .implements("Picture")
                     .flags(0))
            .take());
    return library.classes.front();
}

}  // namespace

Ptr<IDispatch> makePicture(PictureData data) {
    // Negative sizes become SIZE_MAX, which no pixel vector matches; the product is taken in
    // size_t rather than int32. Example: 3 x 2 needs 6 pixels, and width -1 fails whatever the
    // count.
    std::size_t expected = data.width < 0 || data.height < 0
                               ? SIZE_MAX
                               : static_cast<std::size_t>(data.width) * static_cast<std::size_t>(data.height);
    if (expected != data.pixels.size())
        kv::raise(kv::ErrInvalidCall, "A picture of " + std::to_string(data.width) + " x " + std::to_string(data.height) +
                                          " pixels cannot hold " + std::to_string(data.pixels.size()));
    const ClassDesc& desc = pictureClass();
    // The new object's first reference passes to the returned Ptr through adopt.
    auto* object = new PictureObject();
    // Bound before the data is stored and the pointer handed out, so dispatch() returns a filled
    // primary slot.
    object->bindClass(desc);
    object->m_data = std::move(data);
    return Ptr<IDispatch>::adopt(object->dispatch());
}

const PictureData* pictureData(IUnknown* object) noexcept {
    if (!object) return nullptr;
    void* found = nullptr;
    // A failed query or a null result means the object is not a picture.
    if (failed(object->vtbl->queryInterface(object, &kPictureIid, &found)) || !found) return nullptr;
    // Only pictures made here answer this interface id.
    // The caller's reference keeps the picture alive; the one the query added goes.
    const auto picture = Ref<PictureObject>::adopt(static_cast<PictureObject*>(static_cast<InterfaceSlot*>(found)->owner));
    // The returned pointer stays valid through the caller's reference after this Ref drops the
    // query's.
    return &picture->m_data;
}

// An IDispatch pointer begins with the IUnknown entries, so it can be read as one.
const PictureData* pictureData(IDispatch* object) noexcept { return pictureData(reinterpret_cast<IUnknown*>(object)); }

std::uint32_t pictureHandle(IUnknown* object) noexcept {
    // pictureData has already found the picture interface, so the second query below meets a
    // picture slot.
    if (!pictureData(object)) return 0;
    void* found = nullptr;
    object->vtbl->queryInterface(object, &kPictureIid, &found);
    const auto picture = Ref<PictureObject>::adopt(static_cast<PictureObject*>(static_cast<InterfaceSlot*>(found)->owner));
    return picture->m_handle;
}

std::uint32_t pictureHandle(IDispatch* object) noexcept { return pictureHandle(reinterpret_cast<IUnknown*>(object)); }

}  // namespace com
