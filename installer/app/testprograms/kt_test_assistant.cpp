// A stand-in of the banking assistant's COM control for the tests: an
// in-process server of the control's class whose dispatch interface answers
// IsInstalled (the number in HKCU\Software\KtTest\Assistant "State", 0 when
// absent), GetAssitVer ("1.2.3"), GetVer (a text of "Length" characters,
// default "4.5.6") and Run (records its argument as "LastRun" and answers 7).
// DllRegisterServer registers the class with this file's full path.
#include <windows.h>

#include <oaidl.h>
#include <olectl.h>

#include <string>

#ifndef KT_ASSISTANT_CLSID
#define KT_ASSISTANT_CLSID L"{5E3A9C1D-7B42-4F0E-9D61-2C8A4B7E0F13}"
#endif

namespace {

HINSTANCE g_module = nullptr;
LONG g_objects = 0;
constexpr wchar_t kTestKey[] = L"Software\\KtTest\\Assistant";

DWORD ReadNumber(const wchar_t* name, DWORD fallback) {
    DWORD value = fallback, size = sizeof value;
    RegGetValueW(HKEY_CURRENT_USER, kTestKey, name, RRF_RT_REG_DWORD, nullptr, &value, &size);
    return value;
}

enum : DISPID { ID_IS_INSTALLED = 1, ID_GET_ASSIST_VER, ID_GET_VER, ID_RUN };

class Assistant : public IDispatch {
public:
    Assistant() { InterlockedIncrement(&g_objects); }
    virtual ~Assistant() { InterlockedDecrement(&g_objects); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IDispatch) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&refs_);
        if (!left) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) override {
        if (count != 1) return E_INVALIDARG;
        const wchar_t* const known[] = {L"IsInstalled", L"GetAssitVer", L"GetVer", L"Run"};
        for (DISPID i = 0; i < 4; ++i) {
            if (!lstrcmpW(names[0], known[i])) {
                ids[0] = i + 1;
                return S_OK;
            }
        }
        ids[0] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO*, UINT*) override {
        if (!(flags & DISPATCH_METHOD) || !result) return E_INVALIDARG;
        VariantInit(result);
        switch (id) {
        case ID_IS_INSTALLED:
            result->vt = VT_I4;
            result->lVal = LONG(ReadNumber(L"State", 0));
            return S_OK;
        case ID_GET_ASSIST_VER:
            result->vt = VT_BSTR;
            result->bstrVal = SysAllocString(L"1.2.3");
            return S_OK;
        case ID_GET_VER: {
            const DWORD length = ReadNumber(L"Length", 0);
            const std::wstring text = length ? std::wstring(length, L'9') : L"4.5.6";
            result->vt = VT_BSTR;
            result->bstrVal = SysAllocString(text.c_str());
            return S_OK;
        }
        case ID_RUN: {
            if (!params || params->cArgs != 1 || params->rgvarg[0].vt != VT_BSTR) {
                return DISP_E_BADPARAMCOUNT;
            }
            const BSTR text = params->rgvarg[0].bstrVal;
            RegSetKeyValueW(HKEY_CURRENT_USER, kTestKey, L"LastRun", REG_SZ, text,
                            DWORD((lstrlenW(text) + 1) * sizeof(wchar_t)));
            result->vt = VT_I4;
            result->lVal = 7;
            return S_OK;
        }
        default:
            return DISP_E_MEMBERNOTFOUND;
        }
    }

private:
    LONG refs_ = 1;
};

class Factory : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (outer) return CLASS_E_NOAGGREGATION;
        Assistant* object = new Assistant();
        const HRESULT hr = object->QueryInterface(iid, out);
        object->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

std::wstring ClassKey() { return std::wstring(L"CLSID\\") + KT_ASSISTANT_CLSID; }

} // namespace

extern "C" {

__declspec(dllexport) HRESULT STDAPICALLTYPE
    DllGetClassObject(REFCLSID id, REFIID iid, void** out) {
    CLSID ours = {};
    CLSIDFromString(KT_ASSISTANT_CLSID, &ours);
    if (id != ours) return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(iid, out);
}

__declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    return g_objects == 0 ? S_OK : S_FALSE;
}

__declspec(dllexport) HRESULT STDAPICALLTYPE DllRegisterServer() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(g_module, path, MAX_PATH);
    const std::wstring key = ClassKey() + L"\\InprocServer32";
    const wchar_t model[] = L"Apartment";
    if (RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, REG_SZ, path,
                        DWORD((lstrlenW(path) + 1) * sizeof(wchar_t))) != ERROR_SUCCESS ||
        RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), L"ThreadingModel", REG_SZ, model,
                        sizeof model) != ERROR_SUCCESS) {
        return SELFREG_E_CLASS;
    }
    return S_OK;
}

__declspec(dllexport) HRESULT STDAPICALLTYPE DllUnregisterServer() {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, ClassKey().c_str());
    return S_OK;
}

} // extern "C"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) g_module = instance;
    return TRUE;
}
