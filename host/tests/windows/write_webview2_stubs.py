#!/usr/bin/env python3
"""Writes the bases of the WebView2 test doubles from the SDK's own header.

    write_webview2_stubs.py WebView2.h OUTPUT INTERFACE...

For each INTERFACE the output header gets a class `Stub<INTERFACE>` that implements IUnknown
with a reference count, answers QueryInterface for the interface and each interface it derives
from, and answers every other method of their vtables with E_NOTIMPL. A double derives from it
and overrides what the shell calls, so that the doubles follow the header's vtables exactly.
"""
import re
import sys

METHOD = re.compile(r"virtual\s+(?:/\*.*?\*/\s*)?(\w+)\s+STDMETHODCALLTYPE\s+(\w+)\s*\((.*?)\)\s*=\s*0;", re.S)
COMMENT = re.compile(r"/\*.*?\*/", re.S)


def interface_body(header, name):
    """The interface's base and the body of its declaration."""
    match = re.search(r"MIDL_INTERFACE\(\"[^\"]+\"\)\s*" + name + r"\s*:\s*public\s+(\w+)\s*\{(.*?)\n\s*\};",
                      header, re.S)
    if not match:
        sys.exit(f"{name} is not declared in the header")
    return match.group(1), match.group(2)


def interface_chain(header, name):
    """The interface and the interfaces it derives from, the one derived straight from IUnknown first,
    with their bodies."""
    chain = []
    while name != "IUnknown":
        base, body = interface_body(header, name)
        chain.insert(0, (name, body))
        name = base
    return chain


def stub_class(header, name):
    chain = interface_chain(header, name)
    answered = " && ".join(f"!IsEqualIID(iid, IID_{interface})" for interface, _ in chain)
    lines = [
        f"class Stub{name} : public {name} {{",
        " public:",
        f"  virtual ~Stub{name}() = default;",
        "  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {",
        "    if (!object) return E_POINTER;",
        f"    if ({answered} && !IsEqualIID(iid, IID_IUnknown)) {{",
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
    methods = [method for _, body in chain for method in METHOD.findall(body)]
    for result, method, params in methods:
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
