// The voice view's set-up: the microphone and output choices, the voice volume, the microphone
// level meter and the microphone test.
import { micTestFailureText } from './format.js';
import { t } from './i18n.js';
import { MicTest } from './mic-test.js';
import { $, enable, every, newestWins, note, onClick, store, stored } from './page.js';
import { meterPosition } from './voice-core.js';
import { listDevices, MIC_KEY, OUTPUT_KEY, outputChoosable, resolveChoice } from './voice-devices.js';

const VOLUME_KEY = 'zorv.voicevolume';
const METER_MS = 150;
const MISSING = {
  mic: 'The chosen microphone is not connected: the system default is used.',
  output: 'The chosen output is not connected: the system default is used.',
};

// What the voice view does with a change while the player is in voice.
let handlers = { micChanged() {}, outputChanged() {}, volumeChanged() {} };
// The devices in use now (empty: the system default), as the last list resolved them.
let micInUse = stored(MIC_KEY, '');
let outputInUse = stored(OUTPUT_KEY, '');
// The microphone test while it runs, with the timer of its meter.
let micTest = null;
let stopTestMeter = () => {};

export const chosenMic = () => micInUse;
export const chosenOutput = () => outputInUse;

// The stored voice volume, 0 to 200 %.
function volumePercent() {
  const percent = Number(stored(VOLUME_KEY, '100'));
  return Number.isFinite(percent) ? Math.min(200, Math.max(0, percent)) : 100;
}

// The voice volume as a gain: 1 at 100 %.
export const voiceVolume = () => volumePercent() / 100;

function drawChoice(select, devices, fallbackLabel, choice) {
  const options = [new Option(t('System default'), '')];
  devices.forEach((device, index) =>
    options.push(new Option(device.label || `${t(fallbackLabel)} ${index + 1}`, device.id)),
  );
  select.replaceChildren(...options);
  select.value = devices.some((device) => device.id === choice.id) ? choice.id : '';
}

// Lists the devices again and draws both choices; a device in use that changed with the list (a
// chosen device unplugged, or plugged back) is switched to at once, in voice and in the test.
const devicesLoad = newestWins();

// The device lists last drawn, kept to draw them again in another language.
let shownDevices = null;

function drawDevices() {
  const { mics, outputs, mic, output } = shownDevices;
  drawChoice($('voice-mic'), mics, 'Microphone', mic);
  drawChoice($('voice-output'), outputs, 'Output', output);
  note($('voice-mic-note'), mic.missing ? t(MISSING.mic) : '');
  note($('voice-output-note'), output.missing ? t(MISSING.output) : '');
}

// Draws the set-up's texts anew in the page's language, from what it shows.
export function redrawVoiceSetup() {
  if (shownDevices) {
    // The choices as the player left them, which may be newer than the lists.
    const picked = [$('voice-mic').value, $('voice-output').value];
    drawDevices();
    [$('voice-mic').value, $('voice-output').value] = picked;
  }
  $('mic-test').textContent = t(micTest ? 'Stop' : 'Test microphone');
}

// Listening for the system's device changes starts the web engine's device monitor, which in
// WebKit holds the page for tens of milliseconds: it begins with the first listing, which the
// voice view asks for when it is first shown, not at start.
let watchingDevices = false;

function watchDevices() {
  if (watchingDevices) return;
  watchingDevices = true;
  navigator.mediaDevices?.addEventListener?.('devicechange', () => loadDevices());
}

export async function loadDevices() {
  watchDevices();
  const drawable = devicesLoad();
  const { mics, outputs, named } = await listDevices();
  if (!drawable()) return;
  const mic = resolveChoice(MIC_KEY, mics, named);
  const output = resolveChoice(OUTPUT_KEY, outputs, named);
  shownDevices = { mics, outputs, mic, output };
  drawDevices();
  useMic(mic.id);
  useOutput(output.id);
}

function useMic(id) {
  if (id === micInUse) return;
  micInUse = id;
  handlers.micChanged(id);
  if (micTest) startMicTest();
}

function useOutput(id) {
  if (id === outputInUse) return;
  outputInUse = id;
  handlers.outputChanged(id);
  micTest?.setOutput(id);
}

function onChoice(key, select) {
  store(key, select.value || null);
  loadDevices();
}

function drawVolume() {
  const percent = volumePercent();
  $('voice-volume').value = String(percent);
  $('voice-volume-value').textContent = `${percent} %`;
}

function onVolume() {
  store(VOLUME_KEY, $('voice-volume').value);
  drawVolume();
  handlers.volumeChanged(voiceVolume());
}

// Draws a level, a root mean square, on the microphone level meter.
export function showMicLevel(level) {
  $('mic-level').value = meterPosition(level);
}

const canCapture = () => typeof navigator.mediaDevices?.getUserMedia === 'function';

// Starts the test with the microphone and output in use, or starts it again with them.
async function startMicTest() {
  stopMicTest();
  const test = new MicTest();
  micTest = test;
  $('mic-test').textContent = t('Stop');
  note($('mic-test-note'), '');
  try {
    await test.start(micInUse, outputInUse);
  } catch (error) {
    if (micTest !== test) return;
    stopMicTest();
    note($('mic-test-note'), micTestFailureText(error, navigator.userAgent));
    return;
  }
  if (micTest !== test) return;
  test.hear($('mic-hear').checked);
  stopTestMeter = every(METER_MS, () => showMicLevel(test.level()));
  // Once the microphone was allowed, the system names its devices.
  loadDevices();
}

// Ends the microphone test, if one runs: leaving the view, joining voice, Stop, signing out.
export function stopMicTest() {
  stopTestMeter();
  stopTestMeter = () => {};
  micTest?.stop();
  micTest = null;
  $('mic-test').textContent = t('Test microphone');
  showMicLevel(0);
}

// Whether the test may run: not while in voice, which has the microphone (and the meter).
export function allowMicTest(on) {
  enable($('mic-test'), on && canCapture());
  enable($('mic-hear'), on && canCapture());
}

export function bindVoiceSetup(changes) {
  handlers = changes;
  $('voice-output-field').hidden = !outputChoosable();
  $('voice-mic').addEventListener('change', () => onChoice(MIC_KEY, $('voice-mic')));
  $('voice-output').addEventListener('change', () => onChoice(OUTPUT_KEY, $('voice-output')));
  $('voice-volume').addEventListener('input', onVolume);
  drawVolume();
  onClick($('mic-test'), () => (micTest ? stopMicTest() : startMicTest()));
  $('mic-hear').addEventListener('change', () => micTest?.hear($('mic-hear').checked));
  allowMicTest(true);
}
