// The sample scenario: a Mongolian community server of The Isle (Evrima) on the map
// Gateway. Every call builds fresh pieces, with times relative to `now`.

import { readFileSync } from 'node:fs';
import { exploredRecord, pictureFraction } from './island.mjs';

const MINUTE = 60 * 1000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

const iso = (ms) => new Date(ms).toISOString();

// The first multiple of `step` at or after `ms`.
const roundUp = (ms, step) => Math.ceil(ms / step) * step;

// The launcher's own version, from the project's npm manifest.
const LAUNCHER_VERSION = JSON.parse(readFileSync(new URL('../package.json', import.meta.url), 'utf8')).version;

const PLAYER_STEAM_ID = '76561198041527733';

function status(now) {
  return {
    siteName: 'ZORV HOLD',
    server: {
      up: true,
      name: 'ZORV HOLD | MN',
      online: 47,
      max: 100,
      nextRestart: roundUp(now + 3 * HOUR, 15 * MINUTE),
      now: null, // null: answered with the website's clock at the time of the request
    },
    events: [
      {
        id: 'ev-pack-hunt',
        name: 'Pack hunt',
        startAt: roundUp(now + 2 * HOUR, 30 * MINUTE),
        text: 'Хойд намагт цуглаарай. Meet at the Northern Swamp.',
      },
      { id: 'ev-migration', name: 'Great migration', startAt: roundUp(now + 26 * HOUR, HOUR) },
    ],
    update: { id: 'upd-0419', at: now - 5 * HOUR, title: 'Spawn points rebalanced' },
    discordInvite: 'https://discord.gg/zorvhold',
    join: '203.0.113.24:7777',
  };
}

function updates(now) {
  return {
    updates: [
      {
        title: 'Төрөх цэгүүдийг шинэчиллээ',
        at: now - 5 * HOUR,
        body:
          'Gateway газрын зургийн өмнөд хэсэгт төрөх цэгүүдийг нэмлээ. Өвсөн тэжээлтнүүд одоо Өмнөд талаас эхэлж болно.\n\n' +
          'Махан идэштний төрөх цэгүүдийг нуурын эргээс холдуулсан тул шинэ тоглогчид арай амар болно.\n\n' +
          'Санал хүсэлтээ Discord-ын #feedback сувагт үлдээгээрэй.',
      },
      {
        title: 'Launcher 0.4.9: дуут чат сайжирлаа',
        at: now - 2 * DAY - 3 * HOUR,
        body:
          'Ойролцоох дуут чат одоо илүү жигд ажиллана: хажууд чинь байгаа тоглогч түр алга болоход дуу нь тасрахгүй.\n\n' +
          'Push-to-talk товчоо Voice хэсгээс сонгоорой.',
      },
      {
        title: 'Долоо хоногийн эвент: Pack hunt',
        at: now - 4 * DAY,
        body:
          'Бямба гараг бүр 20:00 цагт Pack hunt эвент болно. Сүргээрээ ан хийж, оноо цуглуулаарай.\n\n' +
          'Шилдэг гурван сүрэг 500 оноо авна.\n\n' +
          'Дүрэм: бусад тоглогчийн үүрийг эвдэхийг хориглоно.',
      },
      {
        title: 'Серверийн засвар дууслаа',
        at: now - 9 * DAY,
        body: 'Хадгалалтын системийн алдааг засав. Хадгалсан үлэг гүрвэлүүд бүгд хэвээрээ.\n\nТэвчээртэй хүлээсэнд баярлалаа!',
      },
    ],
  };
}

function me(now) {
  return {
    user: { name: 'Temuujin_MN', avatarUrl: '/img/avatar.svg', admin: true },
    vip: { title: 'Gold', tier: 'gold', pct: 50, endsAt: iso(now + 12 * DAY) },
    player: { online: true, dino: { species: 'Allosaurus', growth: 0.82 }, playtimeSecs: 93780 },
    points: {
      balance: 12345,
      claimedToday: false,
      daily: 50,
      perHour: 10,
      history: [
        { reason: 'playtime', at: iso(now - 20 * MINUTE), delta: 10 },
        { reason: 'spend', at: iso(now - 3 * HOUR), delta: -300 },
        { reason: 'daily', at: iso(now - DAY - 2 * HOUR), delta: 50 },
        { reason: 'event', at: iso(now - DAY - 6 * HOUR), delta: 200 },
        { reason: 'playtime', at: iso(now - 2 * DAY), delta: 10 },
        { reason: 'purchase', at: iso(now - 18 * DAY), delta: 1000 },
        { reason: 'admin', at: iso(now - 20 * DAY), delta: 500 },
        { reason: 'transfer', at: iso(now - 21 * DAY), delta: 75 },
        { reason: 'admin', at: iso(now - 25 * DAY), delta: -40 },
      ],
    },
    shop: [
      {
        id: 'name-change',
        title: 'Name change',
        text: 'Change the name of your dinosaur.',
        cooldownHours: 24,
        price: 300,
      },
      {
        id: 'skin-reroll',
        title: 'Skin reroll',
        text: 'Roll a new colour pattern for your dinosaur.',
        cooldownHours: 12,
        price: 800,
      },
      {
        id: 'discord-role',
        title: 'Discord colour',
        text: 'A coloured name on the community Discord for a month.',
        cooldownHours: 720,
        price: 1500,
      },
      {
        id: 'nest-marker',
        title: 'Nest marker',
        text: 'Mark your nest on the community map for a week.',
        cooldownHours: 168,
        price: 15000,
      },
    ],
    packages: {
      canBuy: true,
      list: [
        { tier: 'gold', days: 30, title: 'Gold', pct: 50, slots: 2, price: 30000 },
        { tier: 'diamond', days: 30, title: 'Diamond', pct: 100, slots: 3, price: 50000 },
      ],
    },
  };
}

const ALLOSAURUS_MUTATIONS = [
  'Augmented Tapetum',
  'Cellular Regeneration',
  'Congenital Hypoalgesia',
  'Efficient Digestion',
  'Enlarged Meniscus',
  'Epidermal Fibrosis',
  'Featherweight',
  'Hematophagous',
  'Hypervigilance',
  'Reinforced Tendons',
  'Sustained Hydration',
  'Truculency',
];

function dino(now) {
  return {
    available: true,
    slots: 3,
    cooldownMs: 0,
    mutationCooldownMs: 0,
    rules: { minGrowthPct: 75, mutationCooldownMin: 60 },
    dino: {
      species: 'Allosaurus',
      growth: 0.82,
      current: ['Enlarged Meniscus', 'Reinforced Tendons', ''],
      all: ALLOSAURUS_MUTATIONS,
    },
    stored: [
      {
        species: 'Triceratops',
        growth: 1,
        female: true,
        prime: true,
        mutations: ['Cellular Regeneration', 'Epidermal Fibrosis'],
        stored_at: iso(now - 2 * DAY - 4 * HOUR),
        status: 'stored',
      },
      {
        species: 'Pachycephalosaurus',
        growth: 0.76,
        female: false,
        prime: false,
        mutations: [],
        stored_at: iso(now - 5 * HOUR),
        status: 'restoring',
      },
    ],
    queue: [],
    delayMs: 0,
    restoreMs: 5000,
  };
}

function map(now) {
  const x = -55000;
  const y = 56000;
  return {
    picture: true,
    image: { url: '/img/map.svg' },
    me: { status: 'ok', ...pictureFraction(x, y), x, y, species: 'Allosaurus', at: now - 40 * MINUTE },
    explored: exploredRecord(),
  };
}

function admin() {
  return {
    down: false,
    players: [
      { id: PLAYER_STEAM_ID, name: 'Temuujin_MN', inGame: true },
      { id: '76561198112233445', name: 'Bold_Rex', inGame: true },
      { id: '76561198200456781', name: 'Саруул', inGame: false },
      { id: '76561197993311002', name: '', inGame: true },
      { id: '76561198365870124', name: 'NomadCarno', inGame: true },
      { id: '76561199023456789', name: 'tsetse.gg', inGame: false },
    ],
    queue: [],
  };
}

function voice(livekit) {
  return {
    identity: PLAYER_STEAM_ID,
    room: 'zorv-proximity',
    inGame: true,
    positions: {
      [PLAYER_STEAM_ID]: { x: 120000, y: -40000, z: 1500 },
      '76561198112233445': { x: 121500, y: -40000, z: 1500 }, // 15 m away
      '76561198365870124': { x: 120000, y: -36500, z: 1500 }, // 35 m away
      '76561198200456781': { x: 128000, y: -40000, z: 1500 }, // 80 m away: not heard
      '76561197993311002': null, // choosing a dinosaur
    },
    livekit: { url: livekit?.url ?? '', key: livekit?.key ?? '', secret: livekit?.secret ?? '' },
  };
}

function update() {
  return {
    mode: 'none',
    version: LAUNCHER_VERSION,
    offerVersion: null,
    signedVersion: null,
    notes: 'Smoother proximity voice and a faster map.',
    pubDate: null,
    packageFile: null,
    windowsPackageFile: null,
    releaseDir: null,
    secretKey: null,
    otherSecretKey: null,
    targets: ['linux-x86_64'],
  };
}

// Every piece of the scenario, as the control interface names them.
export function samplePieces(now, { livekit } = {}) {
  return {
    status: status(now),
    updates: updates(now),
    me: me(now),
    daily: { queue: [] },
    dino: dino(now),
    map: map(now),
    vip: { invoices: {} },
    shop: { queue: [] },
    admin: admin(),
    voice: voice(livekit),
    update: update(),
  };
}
