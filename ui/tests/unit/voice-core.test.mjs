import { test } from 'node:test';
import assert from 'node:assert/strict';
import { VOICE, HOLD, gainForDistance, nearList, plan, holdNear, rms, meterPosition } from '../../voice-core.js';

test('radii and hold times', () => {
  assert.deepEqual(VOICE, { fullUntil: 1000, silentFrom: 6000 });
  assert.deepEqual(HOLD, { keepMs: 3000, dropMs: 10000 });
});

test('gainForDistance', () => {
  for (const [units, gain] of [
    [0, 1],
    [1000, 1],
    [2000, 0.64],
    [3500, 0.25],
    [5000, 0.04],
    [6000, 0],
    [9000, 0],
    [-1, 0],
    [NaN, 0],
    ['10', 0],
    [undefined, 0],
    [Infinity, 0],
  ]) {
    assert.ok(Math.abs(gainForDistance(units) - gain) < 1e-12, `gainForDistance(${units})`);
  }
  const justBeyond = gainForDistance(1001);
  assert.ok(justBeyond < 1 && Math.abs(justBeyond - 0.9996) < 1e-4, `1001 gives ${justBeyond}`);
  assert.equal(gainForDistance(150, { fullUntil: 100, silentFrom: 200 }), 0.25, 'given radii');
});

const at = (id, x, y, z) => ({ id, location: { x, y, z } });

test('nearList', async (t) => {
  const me = at('me', 100, 200, 300);

  await t.test('leaves out the listener, players without a location and players beyond the cut', () => {
    const others = [
      at('me', 100, 200, 300),
      { id: 'nowhere' },
      { id: 'null-location', location: null },
      at('edge', 100 + 5888, 200, 300),
      at('beyond', 100, 200 + 5889, 300),
      at('close', 100, 200, 300),
    ];
    assert.deepEqual(nearList(me, others), [
      { id: 'close', gain: 1 },
      { id: 'edge', gain: 0.001 },
    ]);
  });

  await t.test('uses distance in three dimensions, loudest first', () => {
    // 40 m: 2400 across, 3200 up; 30 m: 1800 across, 2400 up.
    const others = [at('far', 100 + 2400, 200, 300 + 3200), at('near', 100, 200 + 1800, 300 - 2400)];
    assert.deepEqual(nearList(me, others), [
      { id: 'near', gain: 0.36 },
      { id: 'far', gain: 0.16 },
    ]);
  });

  await t.test('keeps gains to three decimals, halves going up', () => {
    // 5750 units: (250 / 5000)² = 0.0025, which goes up to 0.003; 1001 units: 0.99960004.
    const others = [at('half', 100 + 5750, 200, 300), at('just-beyond', 100 + 1001, 200, 300)];
    assert.deepEqual(nearList(me, others), [
      { id: 'just-beyond', gain: 1 },
      { id: 'half', gain: 0.003 },
    ]);
  });

  await t.test('equal gains keep the input order', () => {
    const others = [at('b', 100 + 500, 200, 300), at('c', 100 + 2000, 200, 300), at('a', 100, 200 - 900, 300)];
    assert.deepEqual(
      nearList(me, others).map((e) => e.id),
      ['b', 'a', 'c'],
    );
  });

  await t.test('a listener without a location hears nobody', () => {
    assert.deepEqual(nearList({ id: 'me' }, [at('x', 0, 0, 0)]), []);
  });
});

test('plan', () => {
  const result = plan(new Set(['A', 'B']), [
    { id: 'B', gain: 0.5 },
    { id: 'C', gain: 0.2 },
  ]);
  assert.deepEqual(result.subscribe, ['C']);
  assert.deepEqual(result.unsubscribe, ['A']);
  assert.deepEqual(
    [...result.gains],
    [
      ['B', 0.5],
      ['C', 0.2],
    ],
  );
});

test('plan: a repeated id keeps its first position and takes the later gain', () => {
  const near = [
    { id: 'X', gain: 0.9 },
    { id: 'Y', gain: 0.4 },
    { id: 'X', gain: 0.1 },
  ];
  const result = plan(['Y'], near);
  assert.deepEqual(
    [...result.gains],
    [
      ['X', 0.1],
      ['Y', 0.4],
    ],
  );
  assert.deepEqual(result.subscribe, ['X']);
  assert.deepEqual(result.unsubscribe, []);
});

test('plan: subscriptions follow the orders of near and current', () => {
  const result = plan(
    ['D', 'A', 'C'],
    [
      { id: 'F', gain: 1 },
      { id: 'C', gain: 1 },
      { id: 'E', gain: 1 },
    ],
  );
  assert.deepEqual(result.subscribe, ['F', 'E']);
  assert.deepEqual(result.unsubscribe, ['D', 'A']);
});

test('holdNear: a missing neighbour is held, silenced, then dropped', () => {
  const held = new Map();
  assert.deepEqual(holdNear(held, [{ id: 'A', gain: 0.7 }], 0), [{ id: 'A', gain: 0.7 }]);
  for (const [now, expected] of [
    [2999, [{ id: 'A', gain: 0.7 }]],
    [3000, [{ id: 'A', gain: 0.0001 }]],
    [9999, [{ id: 'A', gain: 0.0001 }]],
    [10000, []],
  ]) {
    assert.deepEqual(holdNear(held, [], now), expected, `at ${now} ms`);
  }
  assert.equal(held.size, 0);
});

test('holdNear: a comeback takes its new gain and restarts the age without moving', () => {
  const held = new Map();
  holdNear(
    held,
    [
      { id: 'A', gain: 0.7 },
      { id: 'B', gain: 0.3 },
    ],
    0,
  );
  assert.deepEqual(holdNear(held, [{ id: 'B', gain: 0.3 }], 5000), [
    { id: 'A', gain: 0.0001 },
    { id: 'B', gain: 0.3 },
  ]);
  // A comes back at 9999 ms, listed after B, and keeps its place in the table.
  assert.deepEqual(
    holdNear(
      held,
      [
        { id: 'B', gain: 0.2 },
        { id: 'A', gain: 0.5 },
      ],
      9999,
    ),
    [
      { id: 'A', gain: 0.5 },
      { id: 'B', gain: 0.2 },
    ],
  );
  assert.deepEqual([...held.keys()], ['A', 'B']);
  assert.deepEqual(holdNear(held, [], 9999 + 2999), [
    { id: 'A', gain: 0.5 },
    { id: 'B', gain: 0.2 },
  ]);
  assert.deepEqual(held.get('A'), { gain: 0.5, seen: 9999 });
  assert.deepEqual(holdNear(held, [], 9999 + 10000), []);
});

test('holdNear: new ids join at the end; given hold times apply', () => {
  const held = new Map();
  const hold = { keepMs: 10, dropMs: 20 };
  holdNear(held, [{ id: 'A', gain: 1 }], 0, hold);
  assert.deepEqual(holdNear(held, [{ id: 'C', gain: 0.2 }], 15, hold), [
    { id: 'A', gain: 0.0001 },
    { id: 'C', gain: 0.2 },
  ]);
  assert.deepEqual(holdNear(held, [], 20, hold), [{ id: 'C', gain: 0.2 }]);
});

test('rms and meterPosition', () => {
  const sine = Float32Array.from({ length: 512 }, (_, i) => 0.5 * Math.sin((2 * Math.PI * 10 * i) / 512));
  assert.ok(Math.abs(rms(sine) - 0.5 / Math.SQRT2) < 1e-6, `a 0.5 sine: ${rms(sine)}`);
  assert.equal(rms(new Float32Array(512)), 0);
  assert.equal(rms([]), 0);
  for (const [level, position] of [
    [0, 0],
    [-0.1, 0],
    [NaN, 0],
    [0.0001, 0],
    [0.001, 0],
    [0.01, 1 / 3],
    [0.1, 2 / 3],
    [1, 1],
    [2, 1],
  ]) {
    assert.ok(Math.abs(meterPosition(level) - position) < 1e-9, `meterPosition(${level}) = ${meterPosition(level)}`);
  }
});
