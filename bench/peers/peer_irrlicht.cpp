// Irrlicht 1.8's side of the peer workloads, for reference: the same room,
// shadows and particles through its OpenGL driver, 1200 x 800, 2 samples
// asked. Irrlicht is left-handed, so every z is negated and every triangle
// turned round; its clock is stepped 10 ms a frame, one particle move.
// Usage: peer_irrlicht room|shadows|particles DATA_DIR [frames [picture.png]]
#include <irrlicht/irrlicht.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "layout.h"
#include "peer_mesh.h"

using namespace irr;
using namespace peers;

namespace {

// Builds an Irrlicht mesh in left-handed coordinates: z is negated in positions and normals alike,
// and v is turned over (0.25 becomes 0.75), as Irrlicht puts v = 0 at the picture's top. The
// caller owns one reference and must drop it.
scene::SMesh* makeMesh(const MeshData& d) {
    scene::SMeshBuffer* b = new scene::SMeshBuffer();
    for (int i = 0; i < d.vertexCount(); ++i) {
        video::S3DVertex v(d.positions[i * 3], d.positions[i * 3 + 1], -d.positions[i * 3 + 2], d.normals[i * 3],
                           d.normals[i * 3 + 1], -d.normals[i * 3 + 2], video::SColor(255, 255, 255, 255),
                           d.uvs[i * 2], 1.0f - d.uvs[i * 2 + 1]);
        b->Vertices.push_back(v);
    }
    // Negating z mirrors the mesh and reverses its winding, so corners 0, 1, 2 are stored as 0, 2,
    // 1. Otherwise back-face culling would remove the outer faces.
    for (size_t i = 0; i + 2 < d.indices.size(); i += 3) {
        b->Indices.push_back(d.indices[i]);
        b->Indices.push_back(d.indices[i + 2]);
        b->Indices.push_back(d.indices[i + 1]);
    }
    // Irrlicht culls nodes by their bounding boxes. The buffer's box comes first, because the
    // mesh's box is built from those of its buffers.
    b->recalculateBoundingBox();
    scene::SMesh* m = new scene::SMesh();
    m->addMeshBuffer(b);
    // The mesh took its own reference in addMeshBuffer, so this releases the one from `new`.
    b->drop();
    m->recalculateBoundingBox();
    // Promises that the vertices will not change, which lets the driver keep them in hardware
    // buffers.
    m->setHardwareMappingHint(scene::EHM_STATIC);
    return m;
}

// SColor takes alpha first. Channels must lie in 0 to 1 and are cut, not rounded: 0.72 * 255 =
// 183.6 gives 183.
video::SColor colour(const float c[3], float a = 1.0f) {
    return video::SColor(u32(a * 255), u32(c[0] * 255), u32(c[1] * 255), u32(c[2] * 255));
}

void litMaterial(video::SMaterial& m, video::ITexture* t, const float diffuse[3], float ambient, float specular,
                 float shininess) {
    const float a[3] = {ambient, ambient, ambient}, s[3] = {specular, specular, specular};
    m.Lighting = true;
    // By default Irrlicht takes the diffuse colour from the vertices, which makeMesh leaves white.
    // Turning that off lets DiffuseColor below give each box its own colour.
    m.ColorMaterial = video::ECM_NONE;
    m.AmbientColor = colour(a);
    m.DiffuseColor = colour(diffuse);
    m.SpecularColor = colour(s);
    m.Shininess = shininess;
    m.setTexture(0, t);
    m.setFlag(video::EMF_TRILINEAR_FILTER, true);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: peer_irrlicht room|shadows|particles DATA_DIR [frames [picture.png]]\n");
        return 2;
    }
    const std::string mode = argv[1], data = argv[2];
    const long frames = argc > 3 ? atol(argv[3]) : -1;
    const bool shadows = mode == "shadows", particles = mode == "particles";
    if (!shadows && !particles && mode != "room") {
        fprintf(stderr, "peer_irrlicht: unknown workload %s\n", mode.c_str());
        return 2;
    }
    SIrrlichtCreationParameters p;
    p.DriverType = video::EDT_OPENGL;
    p.WindowSize = core::dimension2d<u32>(kWidth, kHeight);
    p.Bits = 24;
    p.AntiAlias = kSamples;
    // Irrlicht's shadow volumes are counted in the stencil buffer, so it is asked for in that
    // workload alone.
    p.Stencilbuffer = shadows;
    p.Vsync = false;
    IrrlichtDevice* device = createDeviceEx(p);
    if (!device) {
        fprintf(stderr, "peer_irrlicht: no OpenGL device\n");
        return 1;
    }
    device->getLogger()->setLogLevel(ELL_NONE);
    video::IVideoDriver* driver = device->getVideoDriver();
    scene::ISceneManager* smgr = device->getSceneManager();
    GLint samples = 0;
    // A direct GL call works here because creating the device has left its context current on this
    // thread.
    glGetIntegerv(GL_SAMPLES, &samples);
    fprintf(stderr, "peer_irrlicht: %d samples per pixel\n", int(samples));

    const float pitch = kCameraPitch * 3.14159265f / 180.0f;
    const core::vector3df eye(kCamera[0], kCamera[1], -kCamera[2]);
    // Forward is +z here. At a pitch of -40 degrees this is about (0, -0.64, 0.77), down and into
    // the room from the eye at (0, 2000, -2000).
    const core::vector3df ahead(0, std::sin(pitch), std::cos(pitch));
    scene::ICameraSceneNode* cam = smgr->addCameraSceneNode(0, eye, eye + ahead * 1000.0f);
    cam->setFOV(kFovY * 3.14159265f / 180.0f);
    cam->setNearValue(kNear);
    cam->setFarValue(kFar);
    cam->setAspectRatio(float(kWidth) / float(kHeight));

    std::vector<scene::IMeshSceneNode*> boxes;
    if (particles) {
        scene::IParticleSystemSceneNode* ps =
            smgr->addParticleSystemSceneNode(false, 0, -1, core::vector3df(kEmitter[0], kEmitter[1], -kEmitter[2]));
        // The square root of 3 takes the reach from one axis to the corner of the velocity cube: 4
        // * 1.732 / 10 is about 0.69 units per ms. The emitter below gets half of it as its speed.
        const float speed = kRadius * std::sqrt(3.0f) / 10.0f;  // units per ms, at one move per 10 ms
        // Particles per second that keep about kParticles alive. Lives spread from 10 to 900 ms,
        // 0.45 s on average, so 32767 / 0.45 gives 72,815 a second.
        const u32 rate = u32(kParticles / (kLife * 10.0f * 0.5f / 1000.0f));
        // Its point emitter starts at most one particle a frame; the box
        // emitter, here a box of no size, starts as many as are due.
        scene::IParticleEmitter* em = ps->createBoxEmitter(
            core::aabbox3df(0, 0, 0, 0.01f, 0.01f, 0.01f), core::vector3df(0, speed * 0.5f, 0), rate, rate,
            colour(kRgb1), colour(kRgb1), 10, kLife * 10, 180,
            core::dimension2df(2 * kParticleHalfSize, 2 * kParticleHalfSize),
            core::dimension2df(2 * kParticleHalfSize, 2 * kParticleHalfSize));
        ps->setEmitter(em);
        em->drop();
        // The fade covers a particle's last 900 ms. As that is also the longest life, particles
        // are fading from the moment they start.
        scene::IParticleAffector* fade = ps->createFadeOutParticleAffector(colour(kRgb2), kLife * 10);
        ps->addAffector(fade);
        fade->drop();
        video::SMaterial& m = ps->getMaterial(0);
        m.Lighting = false;
        // Sprites are still tested against the depth buffer but do not write to it, so overlapping
        // ones all add up and do not hide each other.
        m.ZWriteEnable = false;
        m.setTexture(0, driver->getTexture((data + "/particle.png").c_str()));
        m.MaterialType = video::EMT_ONETEXTURE_BLEND;
        // Adds the sprite to the picture, weighted by its alpha, which is the texture's alpha
        // times the particle colour's.
        m.MaterialTypeParam = video::pack_textureBlendFunc(video::EBF_SRC_ALPHA, video::EBF_ONE,
                                                           video::EMFN_MODULATE_1X,
                                                           video::EAS_TEXTURE | video::EAS_VERTEX_COLOR);
    } else {
        // Sums GL's default global ambient of 0.2, which the bare-GL program leaves in force, and
        // the light's 0.5. The light's own ambient is set to black below so that it does not count
        // twice.
        const float amb = 0.2f + kLightAmbient;
        smgr->setAmbientLight(video::SColorf(amb, amb, amb));
        scene::ILightSceneNode* light = smgr->addLightSceneNode(
            0, core::vector3df(kLight[0], kLight[1], -kLight[2]), video::SColorf(kLightDiffuse, kLightDiffuse, kLightDiffuse),
            100000.0f);
        // Constant attenuation, so brightness does not fall with distance, as with GL's defaults.
        light->getLightData().Attenuation = core::vector3df(1, 0, 0);
        light->getLightData().SpecularColor = video::SColorf(kLightSpecular, kLightSpecular, kLightSpecular);
        light->getLightData().AmbientColor = video::SColorf(0, 0, 0);
        // Black at an alpha of 153 / 255 = 0.6, so shadowed pixels keep 40 per cent of their
        // brightness.
        smgr->setShadowColor(video::SColor(153, 0, 0, 0));

        MeshData floorData, cubeData;
        if (!loadMesh(data + "/floor.obj", 1.0f, floorData) || !loadMesh(data + "/cube.obj", kBoxScale, cubeData)) {
            fprintf(stderr, "peer_irrlicht: cannot read floor.obj and cube.obj in %s\n", data.c_str());
            return 1;
        }
        video::ITexture* plain = driver->getTexture((data + "/Plain.png").c_str());
        scene::SMesh* floorMesh = makeMesh(floorData);
        scene::SMesh* cubeMesh = makeMesh(cubeData);
        for (int k = 0; k < 3; ++k) {
            scene::IMeshSceneNode* n = smgr->addMeshSceneNode(
                floorMesh, 0, -1, core::vector3df(kPlanes[k][0], kPlanes[k][1], -kPlanes[k][2]),
                core::vector3df(-kPlaneTurn[k][0], kPlaneTurn[k][1], -kPlaneTurn[k][2]));
            litMaterial(n->getMaterial(0), plain, kPlaneDiffuse, kPlaneAmbient, kPlaneSpecular, kPlaneShininess);
        }
        for (int k = 0; k < kBoxes; ++k) {
            float pos[3], c[3];
            boxPosition(k, pos);
            boxColour(k, c);
            // The boxes share one mesh, but each node has its own copy of the material, so
            // litMaterial can colour them separately. Mirroring z reverses turns about y, hence
            // the negated yaw here and the falling angle in the frame loop.
            scene::IMeshSceneNode* n = smgr->addMeshSceneNode(cubeMesh, 0, -1,
                                                              core::vector3df(pos[0], pos[1], -pos[2]),
                                                              core::vector3df(0, -boxYaw(k), 0));
            litMaterial(n->getMaterial(0), plain, c, kBoxAmbient, kBoxSpecular, kBoxShininess);
            // z-pass volumes like Quorval's, reaching far past the room.
            if (shadows) n->addShadowVolumeSceneNode(0, -1, false, 20000.0f);
            // Borrowed pointers: the scene manager owns the nodes. In the particle workload the
            // list stays empty and the spin loop does nothing.
            boxes.push_back(n);
        }
        // The nodes hold their own references, so the meshes live on until the scene is destroyed.
        floorMesh->drop();
        cubeMesh->drop();
    }

    ITimer* timer = device->getTimer();
    // Stopped, the clock moves by setTime alone. At 10 ms a frame the longest particle life, 900
    // ms, lasts 90 frames however long a frame takes to draw.
    timer->stop();
    const video::SColor clear(255, u32(kClear[0] * 255), u32(kClear[1] * 255), u32(kClear[2] * 255));
    // run() handles the window's events and returns false once it is closed. It is called before
    // the frame count is checked.
    for (long f = 0; device->run() && (frames < 0 || f < frames); ++f) {
        timer->setTime(timer->getTime() + 10);
        for (scene::IMeshSceneNode* n : boxes) {
            core::vector3df r = n->getRotation();
            r.Y -= kSpin;
            n->setRotation(r);
        }
        driver->beginScene(true, true, clear);
        smgr->drawAll();
        // Must come before endScene, which swaps the buffers.
        if (frames >= 0 && f == frames - 1 && argc > 4) {
            // The back buffer, rows turned top-down for the image writer.
            std::vector<unsigned char> px(size_t(kWidth) * kHeight * 3), rows(px.size());
            // Rows without padding, as the copy below steps by exactly kWidth * 3 bytes. GL's
            // bottom row is first, so picture row 0 comes from GL row 799.
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadBuffer(GL_BACK);
            glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, px.data());
            for (int y = 0; y < kHeight; ++y)
                std::copy(&px[size_t(kHeight - 1 - y) * kWidth * 3], &px[size_t(kHeight - y) * kWidth * 3],
                          &rows[size_t(y) * kWidth * 3]);
            video::IImage* shot = driver->createImageFromData(video::ECF_R8G8B8,
                                                              core::dimension2d<u32>(kWidth, kHeight), rows.data());
            if (shot) {
                driver->writeImageToFile(shot, argv[4]);
                shot->drop();
            }
        }
        driver->endScene();
    }
    // Destroys the driver and the scene with the device, so the pointers taken from it, those in
    // `boxes` included, are dead afterwards.
    device->drop();
    return 0;
}
