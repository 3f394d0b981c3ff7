'use strict';
// The Promise forms of code, marshal and parse over a loaded binding. The
// native entries read their arguments at the call and throw there what the
// method would throw; an async function turns that throw into a rejected
// Promise, so that the forms always return a Promise. The entries are
// called through Reflect.apply as it was at load, with the call's own
// arguments object: nothing that a script can replace (the array iterator,
// Function.prototype.apply) runs between the call and the entry.
const { apply } = Reflect;

function promiseForms(binding) {
  const { codeAsync, marshalAsync, parseAsync } = binding;
  return {
    codeAsync: async function () { return apply(codeAsync, binding, arguments); },
    marshalAsync: async function () { return apply(marshalAsync, binding, arguments); },
    parseAsync: async function () { return apply(parseAsync, binding, arguments); },
  };
}

module.exports = { promiseForms };
