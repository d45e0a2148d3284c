/*
 * Gives the program's Win32 window a dialog's role for screen readers, and announces a label's
 * text once a switch is done. AnswerAsDialog, called for WM_GETOBJECT, wraps the system's standard
 * accessible object for the client area in DialogAccessible, which answers the role of the object
 * itself and hands every other call to the system's object. PrepareAccessibleObjects sets up COM
 * on the window's thread and is called before the window is made. AnnounceText raises a
 * name-change WinEvent and then, where UI Automation is there, a notification carrying the label's
 * text. Each system function is looked up at run time, and a missing function or failed call ends
 * its step quietly, leaving the system's own answers.
 */
#include "ui/screen_readers_win.h"

#include "league/system_library_win.h"

#include <objbase.h>
#include <oleacc.h>

#include <new>
#include <string>

namespace {

// The system's accessible object for a window's client area, with the dialog role. Every other
// call goes to the system's object unchanged. It is one COM object: it answers QueryInterface for
// IUnknown, IDispatch, IAccessible and IOleWindow with itself and for nothing else (a screen reader
// then asks for the children one by one instead of through IEnumVARIANT), so that no interface it
// hands out leads back to the system's object, whose role is the client's.
class DialogAccessible final : public IAccessible, public IOleWindow {
public:
    // The object takes over the caller's reference to `system` and releases it in the destructor.
    DialogAccessible(IAccessible* system, HWND window) : system_(system), window_(window) {}
    DialogAccessible(const DialogAccessible&) = delete;
    DialogAccessible& operator=(const DialogAccessible&) = delete;

    // Casting `this` to a base picks which vtable pointer goes out; IUnknown and IDispatch both go
    // through IAccessible, so every query for the object's identity gets the same pointer.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (riid == __uuidof(IUnknown) || riid == __uuidof(IDispatch) ||
            riid == __uuidof(IAccessible))
            *object = static_cast<IAccessible*>(this);
        else if (riid == __uuidof(IOleWindow))
            *object = static_cast<IOleWindow*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        // Each interface handed out carries its own reference, which its holder releases.
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ::InterlockedIncrement(&references_); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The object deletes itself when the last reference goes; the returned count is only
        // informative.
        const LONG left = ::InterlockedDecrement(&references_);
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }

    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override
    {
        // Only the object itself gets the dialog role; any other child id goes to the system's
        // object, which answers for its children as before.
        if (child.vt != VT_I4 || child.lVal != CHILDID_SELF)
            return system_->get_accRole(child, role);
        // Checked after the pass-through, so calls about children follow the system's object's own
        // rules for a null pointer.
        if (!role)
            return E_POINTER;
        role->vt = VT_I4;
        role->lVal = ROLE_SYSTEM_DIALOG;
        return S_OK;
    }

    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        // The IDispatch calls pass through; only Invoke is looked at, for the role.
        return system_->GetTypeInfoCount(count);
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override
    {
        return system_->GetTypeInfo(index, locale, info);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale,
                                            DISPID* ids) override
    {
        return system_->GetIDsOfNames(riid, names, count, locale, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID locale, WORD flags,
                                     DISPPARAMS* parameters, VARIANT* result, EXCEPINFO* exception,
                                     UINT* argumentError) override
    {
        // The role asked through IDispatch (accRole, of the object itself) is the dialog's too.
        if (id == DISPID_ACC_ROLE && (flags & DISPATCH_PROPERTYGET) && result &&
            AsksForSelf(parameters))
            return get_accRole(SelfChild(), result);
        // Everything else asked through IDispatch, the name included, is the system's object's
        // answer.
        return system_->Invoke(id, riid, locale, flags, parameters, result, exception,
                               argumentError);
    }

    // IOleWindow: which window this object stands for (WindowFromAccessibleObject asks it).
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override
    {
        if (!window)
            return E_POINTER;
        *window = window_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // The rest of IAccessible, as the system's object answers it.
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override
    {
        return system_->get_accParent(parent);
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override
    {
        return system_->get_accChildCount(count);
    }
    // Children come from the system's object unchanged: only this object's role differs from the
    // standard one.
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override
    {
        return system_->get_accChild(child, object);
    }
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override
    {
        return system_->get_accName(child, name);
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override
    {
        return system_->get_accValue(child, value);
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override
    {
        return system_->get_accDescription(child, description);
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override
    {
        return system_->get_accState(child, state);
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override
    {
        return system_->get_accHelp(child, help);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override
    {
        return system_->get_accHelpTopic(file, child, topic);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override
    {
        return system_->get_accKeyboardShortcut(child, shortcut);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override
    {
        return system_->get_accFocus(child);
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override
    {
        return system_->get_accSelection(children);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override
    {
        return system_->get_accDefaultAction(child, action);
    }
    HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override
    {
        return system_->accSelect(flags, child);
    }
    HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height,
                                          VARIANT child) override
    {
        return system_->accLocation(left, top, width, height, child);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) override
    {
        return system_->accNavigate(direction, start, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(LONG left, LONG top, VARIANT* child) override
    {
        return system_->accHitTest(left, top, child);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override
    {
        return system_->accDoDefaultAction(child);
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override
    {
        return system_->put_accName(child, name);
    }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override
    {
        return system_->put_accValue(child, value);
    }

private:
    // Private: the object can end only through Release, with its last reference, which also
    // releases the system's object it holds.
    ~DialogAccessible() { system_->Release(); }

    static VARIANT SelfChild()
    {
        // Zeroed before the type is set, so no stray bits lie in the rest of the VARIANT.
        VARIANT self{};
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        return self;
    }
    // Whether an IDispatch call's one optional argument, the child, is missing or CHILDID_SELF.
    static bool AsksForSelf(const DISPPARAMS* parameters)
    {
        if (!parameters || parameters->cArgs == 0)
            return true;
        // DISPPARAMS lists arguments last to first, so the first argument, the child, is the last
        // element of rgvarg.
        const VARIANT& child = parameters->rgvarg[parameters->cArgs - 1];
        // An omitted optional argument arrives as VT_ERROR with DISP_E_PARAMNOTFOUND; VT_EMPTY is
        // taken as missing too.
        return (child.vt == VT_I4 && child.lVal == CHILDID_SELF) || child.vt == VT_EMPTY ||
               (child.vt == VT_ERROR && child.scode == DISP_E_PARAMNOTFOUND);
    }

    IAccessible* system_;
    HWND window_;
    // Starts at one: the reference held by whoever made the object, which AnswerAsDialog releases
    // once LresultFromObject has its own.
    LONG references_ = 1;
};

} // namespace

void PrepareAccessibleObjects() noexcept
{
    // ole32 is one of the DLLs Windows always takes from System32. A failure leaves the system's
    // own answers, which need no COM of the program's.
    using Initialize = HRESULT(WINAPI*)(LPVOID, DWORD);
    // A null function means COM is left as it is, and its result is not checked: the window goes
    // on either way.
    const auto initialize = FunctionIn<Initialize>(::LoadLibraryW(L"ole32.dll"), "CoInitializeEx");
    if (initialize)
        initialize(nullptr, COINIT_APARTMENTTHREADED);
}

LRESULT AnswerAsDialog(HWND window, WPARAM wParam, LPARAM lParam) noexcept
{
    // Only the client object is replaced; any other object id gets 0, which HandleMessage takes as
    // unhandled, so DefWindowProcW answers it. The cast keeps the low 32 bits, where OBJID_CLIENT,
    // a negative number, is compared whatever the upper bits of lParam hold.
    if (static_cast<LONG>(lParam) != OBJID_CLIENT)
        return 0;
    using CreateStandard = HRESULT(WINAPI*)(HWND, LONG, REFIID, void**);
    using ResultFromObject = LRESULT(WINAPI*)(REFIID, WPARAM, LPUNKNOWN);
    // oleacc.dll is not one of the DLLs Windows protects: it comes from System32 by its full path.
    static const HMODULE oleacc = LoadFromSystem32(L"oleacc.dll");
    // Static: looked up on the first WM_GETOBJECT and kept for the program's life; a failed lookup
    // stays failed.
    static const auto createStandard =
        FunctionIn<CreateStandard>(oleacc, "CreateStdAccessibleObject");
    static const auto resultFromObject = FunctionIn<ResultFromObject>(oleacc, "LresultFromObject");
    if (!createStandard || !resultFromObject)
        return 0;
    IAccessible* system = nullptr;
    // The reference this call hands out is the one DialogAccessible takes over.
    if (FAILED(createStandard(window, OBJID_CLIENT, __uuidof(IAccessible),
                              reinterpret_cast<void**>(&system))) ||
        !system)
        return 0;
    DialogAccessible* const dialog = new (std::nothrow) DialogAccessible(system, window);
    if (!dialog) {
        // The wrapper was never made, so the reference it would have owned is released here.
        system->Release();
        return 0;
    }
    const LRESULT result =
        resultFromObject(__uuidof(IAccessible), wParam, static_cast<IAccessible*>(dialog));
    dialog->Release(); // LresultFromObject holds its own reference while it needs one
    // A negative result is a failed HRESULT; it becomes 0, so the system's default answers
    // instead.
    return result < 0 ? 0 : result;
}

// The name-change event comes first and needs nothing loaded, so readers that follow WinEvents
// hear the label even where UI Automation is missing.
void AnnounceText(HWND label) noexcept
{
    ::NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, label, OBJID_CLIENT, CHILDID_SELF);
    static const HMODULE automation = LoadFromSystem32(L"uiautomationcore.dll");
    // Loaded by name, for SysAllocString and SysFreeString, which the notification's texts need.
    static const HMODULE automationStrings = ::LoadLibraryW(L"oleaut32.dll");
    // The UI Automation types, as far as this needs them: a provider is a COM object.
    using HostProvider = HRESULT(WINAPI*)(HWND, IUnknown**);
    using RaiseNotification = HRESULT(WINAPI*)(IUnknown*, int, int, BSTR, BSTR);
    using AllocString = BSTR(WINAPI*)(const OLECHAR*);
    using FreeString = void(WINAPI*)(BSTR);
    const auto hostProvider = FunctionIn<HostProvider>(automation, "UiaHostProviderFromHwnd");
    const auto raise = FunctionIn<RaiseNotification>(automation, "UiaRaiseNotificationEvent");
    const auto allocString = FunctionIn<AllocString>(automationStrings, "SysAllocString");
    const auto freeString = FunctionIn<FreeString>(automationStrings, "SysFreeString");
    IUnknown* provider = nullptr;
    if (!hostProvider || !raise || !allocString || !freeString ||
        FAILED(hostProvider(label, &provider)) || !provider)
        return;
    constexpr int ActionCompleted = 2;     // NotificationKind_ActionCompleted
    constexpr int ImportantMostRecent = 2; // NotificationProcessing_ImportantMostRecent
    // Read as TextOf reads a control: the length plus one for the terminator, then cut to what was
    // copied; 40 characters give a buffer of 41, resized to 40.
    std::wstring shown(static_cast<std::size_t>(::GetWindowTextLengthW(label)) + 1, L'\0');
    shown.resize(static_cast<std::size_t>(
        ::GetWindowTextW(label, shown.data(), static_cast<int>(shown.size()))));
    const BSTR text = allocString(shown.c_str());
    // The activity id names this kind of notification, so a reader can tell one switch's result
    // from other notifications.
    const BSTR activity = allocString(L"ManagerModeSwitched");
    // With ImportantMostRecent, a reader drops earlier notifications of the same activity still
    // waiting and reads this one.
    raise(provider, ActionCompleted, ImportantMostRecent, text, activity);
    freeString(activity);
    freeString(text);
    // Releases the reference UiaHostProviderFromHwnd handed out.
    provider->Release();
}
