// The server's JSON API: one fetch helper and one reading of its errors.

// Every error the server sends, as {status, message}: the error object
// of an answer, or the plain text some answers carry.
export function errorOf(body) {
  const error = body && body.error;
  if (!error) return null;
  if (typeof error === 'string') return { status: 'error', message: error };
  return { status: String(error.status || 'error'), message: String(error.message || error.status) };
}

// A work limit stopped the walk: what was read is kept, the rest can be
// asked again.
export const isLimit = (error) => Boolean(error) && error.status === 'limit-reached';

// Sees every answer first: the page learns there that the file changed.
let watcher = () => {};
export function watchAnswers(fn) {
  watcher = fn;
}

// Resolves to {ok, status, body, headers}; rejects only when the server
// cannot be reached or the request was aborted.
export async function api(path, options = {}) {
  const response = await fetch(path, {
    headers: { Accept: 'application/json' },
    signal: options.signal,
  });
  let body;
  try {
    body = await response.json();
  } catch (e) {
    if (e && e.name === 'AbortError') throw e;
    body = { error: { status: 'error', message: 'the server sent no JSON' } };
  }
  watcher(body);
  return { ok: response.ok, status: response.status, body, headers: response.headers };
}

export const isAbort = (e) => Boolean(e) && e.name === 'AbortError';
