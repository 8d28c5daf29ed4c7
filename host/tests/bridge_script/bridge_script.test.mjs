// The page side of the command bridge as the Linux and the Windows shells inject it, run in a
// fresh global of its own against a double of each web view's channel: calls and their replies,
// failures, events and subscriptions, and no bridge in a frame.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import vm from 'node:vm';

const script = (platform) => execFileSync(process.env.PRINT_BRIDGE_SCRIPT, [platform], { encoding: 'utf8' });

// A global with WebKitGTK's script-message handler; the host's messages arrive through the
// receiver the bridge defines.
// A fresh global, the top document's or a frame's.
function newGlobal(top) {
  const page = vm.createContext({ console });
  page.window = page;
  page.top = top ? page : {};
  return page;
}

function linuxPage({ top = true } = {}) {
  const sent = [];
  const page = newGlobal(top);
  page.webkit = {
    messageHandlers: {
      zorvHost: {
        postMessage: (text) => {
          sent.push(text);
          return Promise.resolve(undefined);
        },
      },
    },
  };
  vm.runInContext(script('linux'), page);
  return { page, sent, listeners: () => (page.__zorvHostMessage ? 1 : 0), deliver: (m) => page.__zorvHostMessage(m) };
}

// A global with WebView2's chrome.webview.
function windowsPage({ top = true } = {}) {
  const sent = [];
  const listeners = [];
  const page = newGlobal(top);
  page.chrome = {
    webview: {
      postMessage: (text) => sent.push(text),
      addEventListener: (type, listener) => type === 'message' && listeners.push(listener),
    },
  };
  vm.runInContext(script('windows'), page);
  return {
    page,
    sent,
    listeners: () => listeners.length,
    deliver: (data) => listeners.forEach((listener) => listener({ data })),
  };
}

for (const [platform, open] of [
  ['Linux', linuxPage],
  ['Windows', windowsPage],
]) {
  test(`${platform}: calls are numbered and each settles with the reply of its own number`, async () => {
    const { page, sent, deliver } = open();
    const first = page.zorvHost.invoke('check_update');
    const second = page.zorvHost.invoke('open_link', { url: 'https://example.com/' });
    assert.deepEqual(sent, [
      '1 {"name":"check_update","args":{}}',
      '2 {"name":"open_link","args":{"url":"https://example.com/"}}',
    ]);
    deliver({ reply: 2, ok: false, failure: 'refused' });
    deliver({ reply: 7, ok: true, value: 'for no call' });
    deliver({ reply: 1, ok: true, value: null });
    deliver({ reply: 1, ok: true, value: 'a second reply' });
    await assert.rejects(second, (failure) => failure === 'refused');
    assert.equal(await first, null);
  });

  test(`${platform}: events reach their listeners until they unsubscribe, past a listener that throws`, async () => {
    const { page, deliver } = open();
    const emit = (event, payload) => deliver({ event, payload });
    const heard = [];
    const errors = [];
    page.console = { error: (error) => errors.push(error) };
    await page.zorvHost.listen('ptt', () => {
      throw new Error('a broken listener');
    });
    const stop = await page.zorvHost.listen('ptt', (event) => heard.push(event));
    await page.zorvHost.listen('update-ready', (event) => heard.push(['update', event]));
    emit('ptt', { down: true });
    stop();
    emit('ptt', { down: false });
    assert.deepEqual(JSON.parse(JSON.stringify(heard)), [{ payload: { down: true } }]);
    assert.equal(errors.length, 2);
    assert.ok(Object.isFrozen(page.zorvHost));
    assert.throws(() => {
      'use strict';
      page.zorvHost = null;
    });
  });

  test(`${platform}: a frame gets no bridge and opens no channel`, () => {
    const frame = open({ top: false });
    assert.equal(frame.page.zorvHost, undefined);
    assert.equal(frame.listeners(), 0);
    assert.equal(open().listeners(), 1);
  });
}
