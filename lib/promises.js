'use strict';
// The Promise forms of code, marshal and parse over a loaded binding. The
// native entries read their arguments at the call and throw there what the
// method would throw; an async function turns that throw into a rejected
// Promise, so that the forms always return a Promise.
function promiseForms(binding) {
  return {
    codeAsync: async (...args) => binding.codeAsync(...args),
    marshalAsync: async (...args) => binding.marshalAsync(...args),
    parseAsync: async (...args) => binding.parseAsync(...args),
  };
}

module.exports = { promiseForms };
