#!/usr/bin/env python3
"""Writes the bases of the WebView2 test doubles from the SDK's own header.

    write_webview2_stubs.py WebView2.h OUTPUT INTERFACE...

For each INTERFACE (all derived straight from IUnknown) the output header gets a class
`Stub<INTERFACE>` that implements IUnknown with a reference count and answers every other
method of the interface's vtable with E_NOTIMPL. A double derives from it and overrides what
the shell calls, so that the doubles follow the header's vtables exactly.
"""
import re
import sys

METHOD = re.compile(r"virtual\s+(?:/\*.*?\*/\s*)?(\w+)\s+STDMETHODCALLTYPE\s+(\w+)\s*\((.*?)\)\s*=\s*0;", re.S)
COMMENT = re.compile(r"/\*.*?\*/", re.S)


def interface_body(header, name):
    match = re.search(r"MIDL_INTERFACE\(\"[^\"]+\"\)\s*" + name + r"\s*:\s*public\s+(\w+)\s*\{(.*?)\n\s*\};",
                      header, re.S)
    if not match:
        sys.exit(f"{name} is not declared in the header")
    if match.group(1) != "IUnknown":
        sys.exit(f"{name} derives from {match.group(1)}, not IUnknown")
    return match.group(2)


def stub_class(header, name):
    lines = [
        f"class Stub{name} : public {name} {{",
        " public:",
        f"  virtual ~Stub{name}() = default;",
        "  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {",
        "    if (!object) return E_POINTER;",
        f"    if (!IsEqualIID(iid, IID_{name}) && !IsEqualIID(iid, IID_IUnknown)) {{",
        "      *object = nullptr;",
        "      return E_NOINTERFACE;",
        "    }",
        "    AddRef();",
        f"    *object = static_cast<{name}*>(this);",
        "    return S_OK;",
        "  }",
        "  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }",
        "  ULONG STDMETHODCALLTYPE Release() override {",
        "    const ULONG left = --references_;",
        "    if (left == 0) delete this;",
        "    return left;",
        "  }",
    ]
    for result, method, params in METHOD.findall(interface_body(header, name)):
        params = " ".join(COMMENT.sub("", params).split())
        # Parameters keep their types; their names go, so that none is left unused.
        types = []
        for param in ([] if params in ("", "void") else params.split(",")):
            param = param.strip()
            types.append(re.sub(r"\s*\b\w+$", "", param) if re.search(r"[\w*]\s+\**\w+$", param) else param)
        lines.append(f"  {result} STDMETHODCALLTYPE {method}({', '.join(types)}) override {{ return E_NOTIMPL; }}")
    lines += [" private:", "  std::atomic<ULONG> references_{1};", "};", ""]
    return "\n".join(lines)


def main():
    header_path, output, *names = sys.argv[1:]
    header = open(header_path, encoding="utf-8").read()
    parts = ["// Written by write_webview2_stubs.py from WebView2.h; do not edit.", "#pragma once", "",
             "#include <windows.h>", "// after windows.h", "#include <WebView2.h>", "", "#include <atomic>", "",
             "namespace zorv::testing {", ""]
    parts += [stub_class(header, name) for name in names]
    parts += ["}  // namespace zorv::testing", ""]
    with open(output, "w", encoding="utf-8") as out:
        out.write("\n".join(parts))


if __name__ == "__main__":
    main()
