// Put in front of a bench page's prologue: asks the bench server at `path` synchronously and
// answers the parsed JSON, so what it answers is stored before the page's own start-up reads it.
globalThis.benchAsk = (path) => {
  const request = new XMLHttpRequest();
  request.open('GET', path, false);
  request.send();
  return JSON.parse(request.responseText);
};
