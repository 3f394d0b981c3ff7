#!/usr/bin/env python3
"""Reads binding.gyp and prints, as JSON, the settings of each target for one
platform and architecture: sources, defines, include folders, compiler and
linker flags, libraries, dependencies and the delay-loaded DLLs, with gyp's
variables, command expansions, conditions and the Release configuration
resolved. The cross builds take their sources and switches from here, so
binding.gyp stays the one list.

Usage: gyp_settings.py BINDING_GYP OS TARGET_ARCH   (OS: linux, win, mac)

binding.gyp is a Python literal with comments, which ast.literal_eval reads
as gyp itself does. Only the parts of gyp that a node-gyp add-on uses are
understood; any other key or expansion stops the reader with an error, so
that the cross builds never silently drop a setting."""

import ast
import copy
import json
import os
import re
import subprocess
import sys

# Keys whose meaning the cross builds know. The platform-specific blocks of
# other toolchains are carried but ignored, except msvs_settings, from which
# the delay-loaded DLLs are read.
KNOWN_KEYS = {
    "target_name", "type", "sources", "defines", "include_dirs", "cflags",
    "cflags_cc", "ldflags", "libraries", "dependencies", "conditions",
    "configurations", "variables", "xcode_settings", "msvs_settings",
    "default_configuration",
}

EXPANSION = re.compile(r"<(!@|!|@)?\(([^()]*(?:\([^()]*\)[^()]*)*)\)")


class GypError(Exception):
    pass


def run_command(command, cwd):
    out = subprocess.run(command, shell=True, cwd=cwd, check=True,
                         stdout=subprocess.PIPE, text=True).stdout
    return out.strip()


def expand_string(value, variables, cwd):
    """Expands <(var), <!(command) and <!@(command). A string that is a whole
    list expansion yields a list; every other one yields a string."""
    if not isinstance(value, str):
        return value
    if ">(" in value or "<|(" in value:
        raise GypError(f"unsupported gyp expansion in {value!r}")
    whole = EXPANSION.fullmatch(value)
    if whole and whole.group(1) == "!@":
        return run_command(expand_string(whole.group(2), variables, cwd), cwd).split()

    def replace(match):
        kind, body = match.group(1), match.group(2)
        # A command may name variables; a variable's value may hold
        # expansions of its own.
        body = expand_string(body, variables, cwd)
        if kind == "!":
            return run_command(body, cwd)
        if kind is None:
            if body not in variables:
                raise GypError(f"undefined gyp variable {body!r}")
            return expand_string(str(variables[body]), variables, cwd)
        raise GypError(f"unsupported gyp expansion in {value!r}")

    return EXPANSION.sub(replace, value)


class _ListExpansion(list):
    """The result of a <!@(command) expansion, spliced into its list."""


def expand_strings(node, variables, cwd):
    """expand(), with a list expansion spliced into the list that holds it."""
    if isinstance(node, dict):
        return {k: expand_strings(v, variables, cwd) for k, v in node.items()}
    if isinstance(node, list):
        out = []
        for item in node:
            value = expand_strings(item, variables, cwd)
            if isinstance(value, _ListExpansion):
                out.extend(value)
            else:
                out.append(value)
        return out
    value = expand_string(node, variables, cwd)
    return _ListExpansion(value) if isinstance(value, list) else value


def merge(into, source):
    """gyp's merge: lists append, dictionaries merge, other values replace."""
    for key, value in source.items():
        if isinstance(value, dict):
            merge(into.setdefault(key, {}), value)
        elif isinstance(value, list):
            into.setdefault(key, [])
            into[key] = into[key] + copy.deepcopy(value)
        else:
            into[key] = value


def resolve_conditions(settings, variables):
    """Merges the branch chosen by each condition, innermost last, as gyp
    does; a branch may hold conditions of its own."""
    while "conditions" in settings:
        conditions = settings.pop("conditions")
        for entry in conditions:
            if len(entry) not in (2, 3):
                raise GypError(f"malformed condition {entry!r}")
            chosen = entry[1] if eval(entry[0], {"__builtins__": {}}, dict(variables)) else (
                entry[2] if len(entry) == 3 else None)
            if chosen:
                chosen = copy.deepcopy(chosen)
                resolve_conditions(chosen, variables)
                merge(settings, chosen)


def apply_exclusions(settings):
    for key in [k for k in settings if k.endswith("!")]:
        base = key[:-1]
        removed = set(settings.pop(key))
        settings[base] = [v for v in settings.get(base, []) if v not in removed]
    for key, value in settings.items():
        if isinstance(value, dict):
            apply_exclusions(value)


def read(gyp_path, os_name, target_arch):
    root = os.path.dirname(os.path.abspath(gyp_path))
    with open(gyp_path, encoding="utf-8") as f:
        data = ast.literal_eval(f.read())

    variables = {
        "OS": os_name,
        "target_arch": target_arch,
        "host_arch": target_arch,
        "module_root_dir": root,
        "module_name": "",
    }
    for key, value in data.get("variables", {}).items():
        name = key.rstrip("%")
        if key.endswith("%") and name in variables:
            continue
        variables[name] = value

    defaults = data.get("target_defaults", {})
    targets = {}
    for target in data.get("targets", []):
        settings = copy.deepcopy({k: v for k, v in defaults.items() if k != "configurations"})
        configurations = copy.deepcopy(defaults.get("configurations", {}))
        merge(configurations, target.get("configurations", {}))
        merge(settings, {k: v for k, v in target.items() if k != "configurations"})
        resolve_conditions(settings, variables)
        release = copy.deepcopy(configurations.get("Release", {}))
        resolve_conditions(release, variables)
        merge(settings, release)
        apply_exclusions(settings)
        unknown = sorted(set(settings) - KNOWN_KEYS)
        if unknown:
            raise GypError(f"target {target['target_name']}: keys the cross builds do not "
                           f"understand: {', '.join(unknown)}")
        settings.pop("variables", None)
        settings = expand_strings(settings, variables, root)
        delay_load = (settings.get("msvs_settings", {}).get("VCLinkerTool", {})
                      .get("DelayLoadDLLs", []))
        targets[settings["target_name"]] = {
            "type": settings.get("type", "loadable_module"),
            "sources": settings.get("sources", []),
            "defines": settings.get("defines", []),
            "include_dirs": settings.get("include_dirs", []),
            "cflags": settings.get("cflags", []),
            "cflags_cc": settings.get("cflags_cc", []),
            "ldflags": settings.get("ldflags", []),
            "libraries": settings.get("libraries", []),
            "dependencies": settings.get("dependencies", []),
            "delay_load_dlls": delay_load,
        }
    return {"root": root, "os": os_name, "target_arch": target_arch, "targets": targets}


def main(argv):
    if len(argv) != 4:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    try:
        print(json.dumps(read(argv[1], argv[2], argv[3]), indent=2))
    except (GypError, subprocess.CalledProcessError, SyntaxError, ValueError) as e:
        print(f"gyp_settings: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
