// What a screen reader is told of a window's client area, asked through the accessibility API as a
// screen reader asks it, from this process or from another.
#pragma once

#include <windows.h>

#include <oleacc.h>

struct AccessibleClientArea {
    LONG role = -1;     // -1: no accessible object at all
    LONG children = -1; // as the object counts them
};

inline AccessibleClientArea AccessibleClientAreaOf(HWND window)
{
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); // once per thread; again is harmless
    AccessibleClientArea area;
    IAccessible* accessible = nullptr;
    if (FAILED(::AccessibleObjectFromWindow(window, OBJID_CLIENT, __uuidof(IAccessible),
                                            reinterpret_cast<void**>(&accessible))) ||
        !accessible)
        return area;
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    VARIANT role{};
    area.role =
        SUCCEEDED(accessible->get_accRole(self, &role)) && role.vt == VT_I4 ? role.lVal : -2;
    accessible->get_accChildCount(&area.children);
    accessible->Release();
    return area;
}
