// The splash's looping vector animation: a pulsing glow ring, a breathing gradient orb and a
// star ring of particles, 600 x 600 at 60 frames per second over 4 seconds.

type Value = number | number[]

interface Keyframe {
  t: number
  s: number[]
  i?: { x: number; y: number }
  o?: { x: number; y: number }
}

const EASE_IN = { x: 0.45, y: 1 }
const EASE_OUT = { x: 0.55, y: 0 }

const fixed = (k: Value) => ({ a: 0, k })

/** Eased keyframes through (frame, value) pairs; the last pair only ends the previous segment. */
function animated(points: [number, Value][]) {
  const k: Keyframe[] = points.map(([t, value], index) => {
    const s = Array.isArray(value) ? value : [value]
    return index === points.length - 1 ? { t, s } : { t, s, i: EASE_IN, o: EASE_OUT }
  })
  return { a: 1, k }
}

const LAST_FRAME = 240

function transform(ks: Record<string, unknown>) {
  return {
    o: fixed(100),
    r: fixed(0),
    p: fixed([300, 300, 0]),
    a: fixed([0, 0, 0]),
    s: fixed([100, 100, 100]),
    ...ks,
  }
}

const groupTransform = {
  ty: 'tr',
  p: fixed([0, 0]),
  a: fixed([0, 0]),
  s: fixed([100, 100]),
  r: fixed(0),
  o: fixed(100),
  sk: fixed(0),
  sa: fixed(0),
  nm: 'Transform',
}

function layer(index: number, name: string, ks: Record<string, unknown>, items: unknown[]) {
  return {
    ddd: 0,
    ind: index,
    ty: 4,
    nm: name,
    sr: 1,
    ks: transform(ks),
    ao: 0,
    shapes: [{ ty: 'gr', nm: `${name} group`, it: [...items, groupTransform] }],
    ip: 0,
    op: LAST_FRAME,
    st: 0,
    bm: 0,
  }
}

const glowRing = layer(
  1,
  'Glow Ring',
  {
    o: animated([
      [0, 55],
      [120, 95],
      [240, 55],
    ]),
    r: animated([
      [0, 0],
      [240, 360],
    ]),
    s: animated([
      [0, [92, 92, 100]],
      [120, [108, 108, 100]],
      [240, [92, 92, 100]],
    ]),
  },
  [
    { ty: 'el', nm: 'Ring', d: 1, p: fixed([0, 0]), s: fixed([400, 400]) },
    {
      ty: 'st',
      nm: 'Ring stroke',
      c: animated([
        [0, [0.72, 0.54, 1, 1]],
        [120, [0.43, 0.91, 0.72, 1]],
        [240, [0.72, 0.54, 1, 1]],
      ]),
      o: fixed(100),
      w: fixed(8),
      lc: 2,
      lj: 2,
      ml: 4,
      bm: 0,
    },
  ],
)

const coreOrb = layer(
  2,
  'Core Orb',
  {
    r: animated([
      [0, 0],
      [240, -180],
    ]),
    s: animated([
      [0, [100, 100, 100]],
      [60, [90, 90, 100]],
      [120, [104, 104, 100]],
      [180, [90, 90, 100]],
      [240, [100, 100, 100]],
    ]),
  },
  [
    { ty: 'el', nm: 'Orb', d: 1, p: fixed([0, 0]), s: fixed([260, 260]) },
    {
      ty: 'gf',
      nm: 'Orb gradient',
      o: fixed(100),
      r: 1,
      bm: 0,
      t: 1,
      s: fixed([-130, -130]),
      e: fixed([130, 130]),
      g: { p: 3, k: fixed([0, 0.91, 0.85, 1, 0.5, 0.49, 0.23, 0.93, 1, 0.23, 0.09, 0.41]) },
    },
  ],
)

const particles = layer(
  3,
  'Particles',
  {
    o: animated([
      [0, 0],
      [80, 80],
      [160, 80],
      [240, 0],
    ]),
    r: animated([
      [0, 0],
      [240, 72],
    ]),
  },
  [
    {
      ty: 'sr',
      nm: 'Star ring',
      sy: 1,
      d: 1,
      pt: fixed(5),
      p: fixed([0, 0]),
      r: fixed(0),
      ir: fixed(150),
      is: fixed(0),
      or: fixed(250),
      os: fixed(0),
    },
    {
      ty: 'st',
      nm: 'Star stroke',
      c: fixed([0.91, 0.85, 1, 1]),
      o: fixed(60),
      w: fixed(3),
      lc: 2,
      lj: 2,
      ml: 4,
      bm: 0,
    },
  ],
)

export const animationData = {
  v: '5.7.4',
  fr: 60,
  ip: 0,
  op: LAST_FRAME,
  w: 600,
  h: 600,
  nm: 'splash orb',
  ddd: 0,
  assets: [],
  layers: [coreOrb, glowRing, particles],
}
