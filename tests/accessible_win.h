// What a screen reader is told of a window's client area, asked through the accessibility API as a
// screen reader asks it, from this process or from another.
#pragma once

#include <windows.h>

#include <oleacc.h>
#include <servprov.h>

#include <string>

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

// What breaks the client area's accessible object as one COM object with the dialog role: every
// interface it hands out must lead back to the same IUnknown, and the role must be the dialog's
// however it is asked (get_accRole of any IAccessible it hands out, or IDispatch::Invoke). Empty
// when nothing does.
inline std::string AccessibleIdentityProblems(HWND window)
{
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IAccessible* accessible = nullptr;
    if (FAILED(::AccessibleObjectFromWindow(window, OBJID_CLIENT, __uuidof(IAccessible),
                                            reinterpret_cast<void**>(&accessible))) ||
        !accessible)
        return "no accessible object";
    std::string problems;
    IUnknown* identity = nullptr;
    accessible->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(&identity));
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    const struct {
        const char* name;
        IID iid;
    } interfaces[] = {
        {"IUnknown", __uuidof(IUnknown)},         {"IDispatch", __uuidof(IDispatch)},
        {"IAccessible", __uuidof(IAccessible)},   {"IOleWindow", __uuidof(IOleWindow)},
        {"IEnumVARIANT", __uuidof(IEnumVARIANT)}, {"IServiceProvider", __uuidof(IServiceProvider)}};
    for (const auto& asked : interfaces) {
        IUnknown* got = nullptr;
        if (FAILED(accessible->QueryInterface(asked.iid, reinterpret_cast<void**>(&got))) || !got)
            continue;
        IUnknown* itsIdentity = nullptr;
        got->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(&itsIdentity));
        if (itsIdentity != identity)
            problems += std::string(asked.name) + " leads to another object; ";
        IAccessible* again = nullptr;
        VARIANT role{};
        if (SUCCEEDED(
                got->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(&again))) &&
            again) {
            if (FAILED(again->get_accRole(self, &role)) || role.vt != VT_I4 ||
                role.lVal != ROLE_SYSTEM_DIALOG)
                problems += "the IAccessible of " + std::string(asked.name) + " has another role; ";
            again->Release();
        }
        if (itsIdentity)
            itsIdentity->Release();
        got->Release();
    }
    DISPPARAMS parameters{&self, nullptr, 1, 0};
    VARIANT role{};
    if (FAILED(accessible->Invoke(DISPID_ACC_ROLE, IID_NULL, LOCALE_USER_DEFAULT,
                                  DISPATCH_PROPERTYGET, &parameters, &role, nullptr, nullptr)) ||
        role.vt != VT_I4 || role.lVal != ROLE_SYSTEM_DIALOG)
        problems += "IDispatch::Invoke gives another role; ";
    if (identity)
        identity->Release();
    accessible->Release();
    return problems;
}
