# The fault-injection build of the add-on: the same targets, sources and
# defines as the top-level binding.gyp, plus the fault layer and one linker
# --wrap per Node-API function. Built into test/faults/build/ by
# test/faults/build.sh (npm run build:faults).
{
  "variables": {
    "qxwire_faults": 1,
    "qxwire_root": "<(module_root_dir)/../.."
  },
  "includes": ["../../binding.gyp"]
}
