// The little of COM that the WebView2 shell needs without WRL, which MinGW lacks: an owning
// interface pointer, callback objects made from a function, and strings the callee allocated.
#pragma once

#include <objbase.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

namespace zorv::platform::windows {

// Owns one reference to a COM object.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  // Adopts a reference the caller already holds.
  explicit ComPtr(T* adopted) : ptr_(adopted) {}
  ComPtr(const ComPtr& other) : ptr_(other.ptr_) {
    if (ptr_) ptr_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~ComPtr() { reset(); }

  // Takes a new reference to `object`.
  static ComPtr share(T* object) {
    if (object) object->AddRef();
    return ComPtr(object);
  }

  void reset() {
    if (T* old = std::exchange(ptr_, nullptr)) old->Release();
  }
  // For functions that hand out a reference through a T** parameter.
  T** put() {
    reset();
    return &ptr_;
  }
  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

  // The object's interface `U` (with identifier `iid`), or nothing.
  template <typename U>
  ComPtr<U> query(const IID& iid) const {
    ComPtr<U> other;
    if (ptr_) ptr_->QueryInterface(iid, reinterpret_cast<void**>(other.put()));
    return other;
  }

 private:
  T* ptr_ = nullptr;
};

// The IUnknown part of an object that implements one COM interface: its reference count, which
// starts at the one reference its maker hands out, and the query that answers for `Interface`
// (with identifier `interface_id`) and IUnknown. `Self`, the implementing class, is deleted with
// the last reference; the count is atomic, as the runtime may release an object on any thread.
template <typename Self, typename Interface, const IID& interface_id>
class ComObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(iid, interface_id) || IsEqualIID(iid, IID_IUnknown)) {
      AddRef();
      *object = static_cast<Interface*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete static_cast<Self*>(this);
    return left;
  }

 protected:
  ComObject() = default;
  ~ComObject() = default;

 private:
  std::atomic<ULONG> references_{1};
};

// A callback object of a WebView2 handler interface (one `Invoke` method), made from a function
// with the same parameters. Callbacks arrive on the window's thread.
template <typename Interface, const IID& interface_id, typename Invoke = decltype(&Interface::Invoke)>
class Handler;

template <typename Interface, const IID& interface_id, typename... Args>
class Handler<Interface, interface_id, HRESULT (Interface::*)(Args...)> final
    : public ComObject<Handler<Interface, interface_id, HRESULT (Interface::*)(Args...)>, Interface,
                       interface_id> {
 public:
  using Function = std::function<HRESULT(Args...)>;

  // A new handler, its one reference owned by the returned pointer.
  static ComPtr<Interface> make(Function function) {
    return ComPtr<Interface>(new Handler(std::move(function)));
  }

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

 private:
  friend class ComObject<Handler, Interface, interface_id>;  // deletes it with the last reference
  explicit Handler(Function function) : function_(std::move(function)) {}
  ~Handler() = default;

  Function function_;
};

// A string that a COM method allocated for the caller, as UTF-16, freed here.
inline std::wstring take_co_string(LPWSTR text) {
  std::wstring copy = text ? text : L"";
  CoTaskMemFree(text);
  return copy;
}

}  // namespace zorv::platform::windows
