// Voice view: joining the proximity voice room, push-to-talk and the near list.
import { VOICE_UNAVAILABLE, voiceJoinFailureText } from '../format.js';
import * as host from '../bridge.js';
import { t } from '../i18n.js';
import { $, enable, every, newestWins, onClick, store, stored, whileBusy } from '../page.js';
import { PERIOD_MS } from '../periods.js';
import { records } from '../read.js';
import { session } from '../session.js';
import { VoiceClient } from '../voice.js';
import {
  allowMicTest,
  bindVoiceSetup,
  chosenMic,
  chosenOutput,
  loadDevices,
  redrawVoiceSetup,
  showMicLevel,
  stopMicTest,
  voiceVolume,
} from '../voice-setup.js';

const PTT_KEY = 'zorv.ptt';
// The most neighbours heard at once, the loudest of the near list (which comes loudest first):
// nobody makes out more voices together, and each one is a subscription and an audio chain.
const NEAR_LIMIT = 50;
let voice = null;
// The join under way: each join replaces it, leaveVoice clears it, and every step of a join
// goes on only while it is still its own.
let joining = null;
let stopNear = () => {};
let pttDown = false;
// The host's last word on whether the game in front keeps its keys from push-to-talk.
let pttBlocked = false;

// Voice chat needs real-time media and the microphone; a web view built without either (as
// some Linux systems' are) cannot join, and the view says so instead of failing at each press.
const voiceAvailable = () =>
  typeof RTCPeerConnection !== 'undefined' && typeof navigator.mediaDevices?.getUserMedia === 'function';

// In voice, or on the way there: what sign-out and updates must end or wait for.
export const inVoice = () => voice !== null || joining !== null;

function pttVk() {
  const vk = Number(stored(PTT_KEY, '5'));
  return Number.isFinite(vk) ? vk : 5;
}

// The state line last drawn: a function giving its text in the current language, and its class.
let shownState = [() => '', ''];

function voiceState(textOf, cls) {
  shownState = [textOf, cls];
  const text = textOf();
  const state = $('voice-state');
  state.textContent = text;
  state.className = cls ? `voice-state ${cls}` : 'voice-state';
  $('st-voice').textContent = t(voice ? 'Connected' : 'Off');
  $('st-voice-sub').textContent = voice ? text : t('Proximity chat');
}

// Push-to-talk cannot hear the key: said while it would be listening for one.
function renderPttBlocked() {
  $('ptt-blocked').hidden = !(pttBlocked && voice && pttVk() !== 0);
}

export function renderVoice() {
  renderPttBlocked();
  if (!voice) voiceState(() => t(voiceAvailable() ? 'Off' : VOICE_UNAVAILABLE));
  else if (pttVk() === 0) voiceState(() => t('Connected · open mic'), 'on');
  else if (pttDown) voiceState(() => t('Talking'), 'talking');
  else voiceState(() => t('Connected · hold your key to talk'), 'on');
}

// The button stays disabled until the join has ended, however it ends.
const joinVoice = () => whileBusy('voice', joinRoom);

async function joinRoom() {
  const attempt = {};
  joining = attempt;
  const wanted = () => joining === attempt;
  let client = null;
  let connected = false;
  try {
    // Voice takes the microphone over from the test.
    stopMicTest();
    allowMicTest(false);
    const grant = await session.api('/voice/token', { method: 'POST' });
    if (!wanted()) return;
    client = new VoiceClient({
      onState: (state) => {
        if (state === 'disconnected' && voice === client) leaveVoice(false);
      },
      onMicLevel: (level) => {
        if (voice === client) showMicLevel(level);
      },
    });
    voice = client;
    await client.connect(grant?.url, grant?.token, {
      micId: chosenMic(),
      outputId: chosenOutput(),
      volume: voiceVolume(),
    });
    connected = true;
    // Once the microphone was allowed, the system names its devices.
    loadDevices();
    // Left meanwhile (sign-out, update): leaveVoice has disconnected the client.
    if (!wanted()) return;
    await host.setPttKey(pttVk()).catch(() => {});
    if (!wanted()) return;
    await client.setTalking(pttVk() === 0);
    if (!wanted()) return;
    $('voice-toggle').textContent = t('Leave Voice');
    stopNear();
    stopNear = every(PERIOD_MS.nearList, refreshNear);
    refreshNear();
  } catch (err) {
    if (!wanted()) return;
    // A join that fails after connecting leaves the room: no microphone stays published
    // with nothing to end it. A failed connect has let go of its room already.
    if (connected) await leaveVoice();
    else voice = null;
    voiceState(() => voiceJoinFailureText(err, navigator.userAgent));
  } finally {
    if (wanted()) joining = null;
    if (!inVoice()) allowMicTest(true);
  }
}

// The button stays disabled until the room is closed: a second press while it closes must
// not read as a press of "Join Voice".
export function leaveVoice(disconnect = true) {
  return whileBusy('voice', async () => {
    stopNear();
    stopNear = () => {};
    joining = null;
    const client = voice;
    voice = null;
    if (disconnect && client) {
      try {
        await client.disconnect();
      } catch {
        // The host is told to stop watching the key all the same.
      }
    }
    showMicLevel(0);
    allowMicTest(true);
    await host.setPttKey(0).catch(() => {});
    $('voice-toggle').textContent = t('Join Voice');
    renderVoice();
  });
}

const nearLoad = newestWins();

async function refreshNear() {
  const client = voice;
  if (!client) return;
  const drawable = nearLoad();
  let answer;
  try {
    answer = await session.api('/voice/near');
  } catch {
    return;
  }
  if (voice !== client || !drawable()) return;
  if (answer?.inGame === true) {
    client.setNear(records(answer.near).slice(0, NEAR_LIMIT));
    renderVoice();
  } else {
    client.setNear([]);
    voiceState(() => t('Works once you join with a dinosaur'), 'on');
  }
}

async function setTalking(on) {
  try {
    await voice?.setTalking(on);
  } catch {
    // The next mode change or key event tries again.
  }
}

async function onTalkModeChange() {
  store(PTT_KEY, $('ptt-key').value);
  if (voice) {
    await host.setPttKey(pttVk()).catch(() => {});
    await setTalking(pttVk() === 0);
  }
  renderVoice();
}

export async function onPtt(payload) {
  pttDown = Boolean(payload);
  if (voice && pttVk() !== 0) await setTalking(pttDown);
  renderVoice();
}

export function onPttBlocked(payload) {
  pttBlocked = Boolean(payload);
  renderPttBlocked();
}

// A device or volume chosen while in voice takes effect at once, without leaving the room.
async function inVoiceNow(change) {
  try {
    await change(voice);
  } catch {
    // The voice keeps the device it had.
  }
}

export const view = {
  name: 'voice',
  bind() {
    $('ptt-key').value = String(pttVk());
    $('ptt-key').addEventListener('change', onTalkModeChange);
    enable($('voice-toggle'), voiceAvailable());
    onClick($('voice-toggle'), () => (inVoice() ? leaveVoice() : joinVoice()));
    bindVoiceSetup({
      micChanged: (id) => inVoiceNow((client) => client?.setMicrophone(id)),
      outputChanged: (id) => inVoiceNow((client) => client?.setOutput(id)),
      volumeChanged: (volume) => voice?.setVolume(volume),
    });
  },
  load: loadDevices,
  leave: stopMicTest,
  redraw() {
    voiceState(...shownState);
    if (voice && !joining) $('voice-toggle').textContent = t('Leave Voice');
    redrawVoiceSetup();
  },
  // The voice room was opened with this session; it ends with it, also while still joining.
  reset() {
    stopMicTest();
    if (inVoice()) leaveVoice();
  },
};
