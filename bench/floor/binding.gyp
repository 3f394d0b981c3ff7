{
  # The host-call floor: a bench-only add-on, built by `npm run bench` into
  # bench/floor/build/ and never shipped.
  "targets": [
    {
      "target_name": "floor",
      "sources": ["floor.c"],
      "defines": ["NAPI_VERSION=8"],
      "cflags": ["-Wall", "-Wextra", "-Werror"]
    }
  ]
}
