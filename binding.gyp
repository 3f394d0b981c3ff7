{
  "variables": {
    # 1 adds -Werror, for the builds of CI and the test scripts, which set it
    # (QXWIRE_WERROR=1 in the environment, or -Dqxwire_werror=1); a user's
    # build from source does not fail on a warning that a newer compiler adds.
    "qxwire_werror%": "<!(node -p \"process.env.QXWIRE_WERROR === '1' ? 1 : 0\")",
    # 1 builds the add-on with AddressSanitizer and UndefinedBehaviorSanitizer
    # (test/sanitizer/run.sh, into its own folder under out/); any report stops the process.
    "qxwire_sanitize%": 0,
    # The fault-injection test build (test/faults/binding.gyp) includes this
    # file with qxwire_faults set to 1 and qxwire_root pointing back here.
    "qxwire_faults%": 0,
    "qxwire_root%": "<(module_root_dir)"
  },
  "target_defaults": {
    "defines": [
      "NAPI_VERSION=8",
      "NAPI_DISABLE_CPP_EXCEPTIONS",
      "NODE_ADDON_API_DISABLE_DEPRECATED",
      "NODE_API_SWALLOW_UNTHROWABLE_EXCEPTIONS",
      "NODE_API_NO_EXTERNAL_BUFFERS_ALLOWED"
    ],
    "include_dirs": ["cppsrc"],
    "cflags": ["-fvisibility=hidden", "-Wall", "-Wextra"],
    "cflags_cc": ["-fvisibility=hidden", "-fvisibility-inlines-hidden", "-std=c++17"],
    "xcode_settings": {
      "GCC_SYMBOLS_PRIVATE_EXTERN": "YES",
      "CLANG_CXX_LANGUAGE_STANDARD": "c++17",
      "OTHER_CFLAGS": ["-Wall", "-Wextra"]
    },
    "msvs_settings": {
      "VCCLCompilerTool": { "AdditionalOptions": ["/std:c++17"] }
    },
    "configurations": {
      "Debug": { "defines": ["NODE_ADDON_API_ENABLE_TYPE_CHECK_ON_AS"] }
    },
    "conditions": [
      ["OS=='win'", {
        # <windows.h> without its rarely used parts, and without the min and
        # max macros, which would break std::numeric_limits<T>::max().
        "defines": ["WIN32_LEAN_AND_MEAN", "NOMINMAX"]
      }],
      ["qxwire_werror==1", {
        "cflags": ["-Werror"],
        "xcode_settings": { "OTHER_CFLAGS": ["-Werror"] }
      }],
      ["qxwire_sanitize==1", {
        "cflags": ["-fsanitize=address,undefined", "-fno-sanitize-recover=all",
                   "-fno-omit-frame-pointer", "-g"],
        "ldflags": ["-fsanitize=address,undefined"]
      }]
    ]
  },
  "targets": [
    {
      # The plain-C++ core. node-addon-api is deliberately not on its include
      # path, so Node-API cannot creep into it.
      "target_name": "qxwire_core",
      "type": "static_library",
      # Our own delay-load hook (cppsrc/main/winhook.cc) binds to whatever
      # executable hosts the module. node-gyp adds its built-in one to every
      # target that does not say "false" here itself (its own defaults
      # override ours), and two hooks cannot be linked into one module.
      "win_delay_load_hook": "false",
      # Position-independent, as it is linked into a shared module; the
      # WebAssembly build (OS=wasi) links one static module instead.
      "conditions": [["OS!='wasi'", { "cflags": ["-fPIC"] }]],
      # Every build reads this list as gyp resolves it (tools/gyp.js):
      # node-gyp's, CMake's for the native tests, the WebAssembly and the
      # Windows cross builds. Every .cc file of these three folders is listed
      # (CMakeLists.txt stops otherwise).
      "sources": [
        "cppsrc/codec/ascii.cc",
        "cppsrc/codec/ascii_avx2.cc",
        "cppsrc/codec/base64.cc",
        "cppsrc/codec/base64_avx2.cc",
        "cppsrc/codec/base64_avx512.cc",
        "cppsrc/codec/base64_portable.cc",
        "cppsrc/codec/base64_simd128.cc",
        "cppsrc/codec/cpu.cc",
        "cppsrc/codec/crc32.cc",
        "cppsrc/codec/crc32_lanes.cc",
        "cppsrc/codec/crc32_portable.cc",
        "cppsrc/codec/crc32_simd128.cc",
        "cppsrc/codec/crc32_x86.cc",
        "cppsrc/codec/dispatch.cc",
        "cppsrc/codec/storage.cc",
        "cppsrc/codec/utf16.cc",
        "cppsrc/format/frame.cc",
        "cppsrc/format/triple.cc",
        "cppsrc/token/generator.cc",
        "cppsrc/token/hostkey.cc",
        "cppsrc/token/token.cc"
      ]
    },
    {
      "target_name": "qxwire",
      "win_delay_load_hook": "false",
      "dependencies": ["qxwire_core"],
      "include_dirs": ["<!(node -p \"require('node-addon-api').include_dir\")"],
      "sources": [
        "cppsrc/main/addon.cc",
        "cppsrc/main/hostcall.cc",
        "cppsrc/main/job.cc",
        "cppsrc/main/promises.cc",
        "cppsrc/main/qxhelper.cc",
        "cppsrc/main/slices.cc",
        "cppsrc/main/winhook.cc"
      ],
      "conditions": [
        ["OS=='linux'", {
          # Export only the load-time registration pointer. libstdc++ marks
          # its templates visible, so -fvisibility alone is not enough.
          "ldflags": ["-Wl,--version-script=<(qxwire_root)/cppsrc/main/exports.map"]
        }],
        ["OS=='linux' and qxwire_faults==1", {
          # Every Node-API function the layer wraps is routed through it by
          # the linker; the layer's own source lists them.
          "sources": ["test/faults/layer.cc"],
          "ldflags": ["<!@(node <(qxwire_root)/test/faults/wrap-flags.js)"]
        }],
        ["OS=='win'", {
          "libraries": ["delayimp.lib"],
          "msvs_settings": {
            "VCLinkerTool": {
              "DelayLoadDLLs": ["node.exe"],
              "AdditionalOptions": ["/ignore:4199"]
            }
          }
        }]
      ]
    }
  ]
}
