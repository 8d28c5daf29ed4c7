// The page's voice engine: joins one LiveKit room, publishes the microphone and plays each
// neighbour through a WebAudio chain of its own (source → gain → meter), all of them through one
// master gain (the player's voice volume) to the speakers, so the near list's gain sets every
// voice's loudness. Only the neighbours of the near list are subscribed. The kit is the global
// `LivekitClient`, which the first join loads.
import { every } from './page.js';
import { holdNear, MIC_PROCESSING, plan, rms } from './voice-core.js';

const METER_MS = 150;
const METER_SAMPLES = 512;
const SPEAKING_LEVEL = 0.01;
// Time constant of a gain change: voices glide to their new loudness and never click.
const GLIDE_SECONDS = 0.15;
const KIT_PATH = 'vendor/livekit-client.umd.js';

// The kit is about 500 KB of script that only voice needs: it is loaded by the first join, by a
// script element of the page's own origin (as the page's policy wants), and once. A load that
// failed is tried again by the next join.
let kitLoad = null;
function loadKit() {
  if (globalThis.LivekitClient) return Promise.resolve();
  kitLoad ??= new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = new URL(KIT_PATH, document.baseURI).href;
    script.onload = resolve;
    script.onerror = () => {
      script.remove();
      kitLoad = null;
      reject(new Error('the voice kit did not load'));
    };
    document.head.append(script);
  });
  return kitLoad;
}

// The capture options of the microphone `micId` (empty: the system default).
const micOptions = (micId) => (micId ? { ...MIC_PROCESSING, deviceId: micId } : { ...MIC_PROCESSING });

export class VoiceClient {
  constructor({ onState = () => {}, onSpeaking = () => {}, onMicLevel = () => {}, silent = false } = {}) {
    this.silent = silent;
    this.onState = onState;
    this.onSpeaking = onSpeaking;
    // Given the level of the player's own microphone at every meter tick (0 while muted).
    this.onMicLevel = onMicLevel;
    this.room = null;
    this.ctx = null;
    // The voice volume, after every distance gain.
    this.master = null;
    // The meter of the published microphone: the track it measures, its nodes and buffer.
    this.mic = null;
    this.voices = new Map();
    this.subscribed = new Set();
    this.gains = new Map();
    this.held = null;
    // Stops the level meter while connected.
    this.stopMeter = null;
    // Set by disconnect(); a connect still under way then fails instead of joining anyway.
    this.left = false;
  }

  // Must run from a player's click: the audio context may only start on a user gesture.
  // `mic` publishes a given track; else `micId` names the microphone (empty: the system default).
  // `outputId` names the output (empty: the system default); `volume` is the voice volume, 1 for
  // the voices as they come.
  async connect(url, token, { mic, micId = '', outputId = '', volume = 1 } = {}) {
    try {
      await this.join(url, token, { mic, micId, outputId, volume });
    } catch (error) {
      await this.release().catch(() => {});
      throw error;
    }
    this.stopMeter = every(METER_MS, () => this.measure());
    this.onState('connected');
  }

  async join(url, token, { mic, micId, outputId, volume }) {
    this.ctx = new AudioContext();
    await this.ctx.resume();
    this.stopIfLeft();
    await this.setOutput(outputId);
    this.master = this.ctx.createGain();
    this.master.gain.value = volume;
    this.master.connect(this.ctx.destination);
    await loadKit();
    this.stopIfLeft();
    const { Room, RoomEvent, Track } = LivekitClient;
    const room = new Room({ adaptiveStream: false, dynacast: false });
    this.room = room;
    // Events of a room this client has let go of are ignored.
    const on = (event, handler) =>
      room.on(event, (...args) => {
        if (this.room === room) handler(...args);
      });
    on(RoomEvent.TrackSubscribed, (track, _publication, participant) => {
      if (track.kind === 'audio') this.attach(participant.identity, track);
    });
    on(RoomEvent.TrackUnsubscribed, (_track, _publication, participant) => this.detach(participant.identity));
    on(RoomEvent.ParticipantDisconnected, (participant) => this.detach(participant.identity));
    on(RoomEvent.TrackPublished, () => this.applyPlan());
    on(RoomEvent.Disconnected, () => this.roomDropped());
    await room.connect(url, token, { autoSubscribe: false });
    this.stopIfLeft();
    // The room reports no TrackPublished for participants who were there before us.
    this.applyPlan();
    if (mic) await room.localParticipant.publishTrack(mic, { source: Track.Source.Microphone });
    else await room.localParticipant.setMicrophoneEnabled(true, micOptions(micId));
    this.stopIfLeft();
  }

  stopIfLeft() {
    if (this.left) throw new Error('voice was left while connecting');
  }

  async disconnect() {
    this.left = true;
    await this.release();
    this.onState('disconnected');
  }

  async setTalking(on) {
    const microphone = this.room?.localParticipant.getTrackPublication(LivekitClient.Track.Source.Microphone);
    if (!microphone?.track) return;
    if (on) await microphone.track.unmute();
    else await microphone.track.mute();
  }

  // Switches the published microphone to `micId` (empty: the system default) in place: the kit
  // opens the new device and replaces the track it sends, without leaving the room. It keeps
  // the track muted or not as it was.
  async setMicrophone(micId) {
    const microphone = this.room?.localParticipant.getTrackPublication(LivekitClient.Track.Source.Microphone);
    await microphone?.track?.restartTrack(micOptions(micId));
  }

  // Sends every voice to the output `outputId` (empty: the system default), where the web view
  // can; an output that refuses leaves the voices where they were.
  async setOutput(outputId) {
    if (typeof this.ctx?.setSinkId !== 'function') return;
    await this.ctx.setSinkId(outputId).catch(() => {});
  }

  // The voice volume: 1 leaves every voice as its distance gain made it, 2 doubles it.
  setVolume(volume) {
    this.master?.gain.setTargetAtTime(volume, this.ctx.currentTime, GLIDE_SECONDS);
  }

  setNear(near) {
    this.held ??= new Map();
    const kept = holdNear(this.held, near, Date.now());
    this.gains = new Map(kept.map(({ id, gain }) => [id, gain]));
    this.applyPlan();
  }

  levels() {
    return new Map([...this.voices].map(([identity, voice]) => [identity, voice.level]));
  }

  applyPlan() {
    if (!this.room) return;
    const near = [...this.gains].map(([id, gain]) => ({ id, gain }));
    const { subscribe, unsubscribe } = plan(this.subscribed, near);
    for (const participant of this.room.remoteParticipants.values()) {
      const identity = participant.identity;
      const microphone = participant.getTrackPublication(LivekitClient.Track.Source.Microphone);
      if (!microphone) continue;
      // isSubscribed stays false until the track arrives; isDesired tells whether it was asked
      // for. A neighbour with a gain whose microphone is neither was lost by the kit (a rejoin,
      // a new publication) and is taken up again.
      const lost = this.gains.has(identity) && !microphone.isSubscribed && !microphone.isDesired;
      if (subscribe.includes(identity) || lost) {
        microphone.setSubscribed(true);
        this.subscribed.add(identity);
      } else if (unsubscribe.includes(identity)) {
        microphone.setSubscribed(false);
        this.subscribed.delete(identity);
      }
      const voice = this.voices.get(identity);
      voice?.gain.gain.setTargetAtTime(this.gains.get(identity) ?? 0, this.ctx.currentTime, GLIDE_SECONDS);
    }
  }

  attach(identity, track) {
    this.detach(identity);
    // The web view feeds remote real-time audio into WebAudio only while the track also plays
    // into a media element; muted, the element itself is never heard.
    const el = track.attach();
    el.muted = true;
    el.hidden = true;
    document.body.append(el);
    const source = this.ctx.createMediaStreamSource(new MediaStream([track.mediaStreamTrack]));
    const gain = this.ctx.createGain();
    gain.gain.value = this.gains.get(identity) ?? 0;
    const meter = this.ctx.createAnalyser();
    meter.fftSize = METER_SAMPLES;
    source.connect(gain).connect(meter);
    if (!this.silent) meter.connect(this.master);
    this.voices.set(identity, { source, gain, meter, el, buf: new Float32Array(METER_SAMPLES), level: 0 });
  }

  detach(identity) {
    const voice = this.voices.get(identity);
    if (!voice) return;
    voice.source.disconnect();
    voice.gain.disconnect();
    voice.meter.disconnect();
    voice.el.remove();
    this.voices.delete(identity);
  }

  measure() {
    const speaking = [];
    for (const [identity, voice] of this.voices) {
      voice.meter.getFloatTimeDomainData(voice.buf);
      voice.level = rms(voice.buf);
      if (voice.level > SPEAKING_LEVEL) speaking.push(identity);
    }
    this.onSpeaking(speaking);
    this.onMicLevel(this.measureMic());
  }

  // The level of the published microphone. The kit mutes by disabling the track, which then
  // sends silence, so the meter shows what the others hear. A switched microphone is a new
  // track, measured from then on.
  measureMic() {
    const track = this.room?.localParticipant.getTrackPublication(LivekitClient.Track.Source.Microphone)?.track;
    const raw = track?.mediaStreamTrack;
    if (this.mic?.raw !== raw) {
      this.mic?.source.disconnect();
      this.mic = null;
      if (!raw) return 0;
      const source = this.ctx.createMediaStreamSource(new MediaStream([raw]));
      const meter = this.ctx.createAnalyser();
      meter.fftSize = METER_SAMPLES;
      source.connect(meter);
      this.mic = { raw, source, meter, buf: new Float32Array(METER_SAMPLES) };
    }
    this.mic.meter.getFloatTimeDomainData(this.mic.buf);
    return rms(this.mic.buf);
  }

  // The room went away without our disconnect() (which forgets the room before the kit
  // reports it): let go of the meter, the voices and the audio context as well.
  roomDropped() {
    // While still joining, connect() fails and cleans up itself.
    if (!this.stopMeter) return;
    this.room = null;
    this.release();
    this.onState('disconnected');
  }

  // Stops the meter, detaches every voice, leaves the room and closes the audio context.
  async release() {
    this.stopMeter?.();
    this.stopMeter = null;
    for (const identity of this.voices.keys()) this.detach(identity);
    this.mic?.source.disconnect();
    this.mic = null;
    const { room, ctx } = this;
    this.room = null;
    this.ctx = null;
    this.master = null;
    this.subscribed.clear();
    try {
      await room?.disconnect();
    } finally {
      await ctx?.close().catch(() => {});
    }
  }
}
