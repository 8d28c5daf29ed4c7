// The player's microphones and outputs: the system's lists, the stored choices and the device
// each choice stands for now. An empty id is the system's default device.
import { stored } from './page.js';

export const MIC_KEY = 'zorv.mic';
export const OUTPUT_KEY = 'zorv.output';

// The system's own aliases of its default device (Chromium names the default "default" and, on
// Windows, the default for calls "communications"); "System default" stands for them.
const ALIASES = new Set(['', 'default', 'communications']);

// Whether the web view can send its sound to a chosen output.
export const outputChoosable = () => typeof globalThis.AudioContext?.prototype.setSinkId === 'function';

// The microphones and outputs, each { id, label } in the system's order. `named` is false while
// the system hides its devices (before the microphone was allowed): nothing can then be matched.
export async function listDevices() {
  let devices = [];
  try {
    devices = await navigator.mediaDevices.enumerateDevices();
  } catch {
    // Without a list only "System default" is offered.
  }
  const of = (kind) =>
    devices.filter((d) => d.kind === kind && !ALIASES.has(d.deviceId)).map((d) => ({ id: d.deviceId, label: d.label }));
  return { mics: of('audioinput'), outputs: of('audiooutput'), named: devices.some((d) => d.deviceId !== '') };
}

// The stored choice of `key` against the `devices` there are now: the device to use (its id, or
// the default) and whether a chosen device is missing. The choice itself stays stored, so the
// device is used again once it is back.
export function resolveChoice(key, devices, named) {
  const id = stored(key, '');
  if (!id || !named) return { id, missing: false };
  if (devices.some((d) => d.id === id)) return { id, missing: false };
  return { id: '', missing: true };
}
